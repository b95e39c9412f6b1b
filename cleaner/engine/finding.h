#pragma once

// The values the Cleaner engine and its model exchange: a reviewable item, the outcome of a
// scan, and the stop flag of one scan.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/uuid.h"

namespace qivo {

// One item on disk that could be moved to the Trash. Immutable once made; identified by `id`.
class Finding {
public:
    // `changed`: the tree's latest status-change time at the scan (Inspection::changed); 0 when
    // none was recorded, which no item on disk ever matches. `name`: what the item is called
    // where it is shown; its last path component when empty.
    Finding(std::filesystem::path url, std::string category, std::string reason, bool caution,
            std::int64_t size, std::string signature, double modified, std::uint64_t inode,
            bool blocked, std::int64_t changed = 0, std::string name = {});

    const Uuid& id() const { return m_id; }
    const std::filesystem::path& url() const { return m_url; }
    const std::string& category() const { return m_category; }
    const std::string& reason() const { return m_reason; }
    bool caution() const { return m_caution; }
    std::int64_t size() const { return m_size; }
    const std::string& signature() const { return m_signature; }
    double modified() const { return m_modified; }
    std::uint64_t inode() const { return m_inode; }
    bool blocked() const { return m_blocked; }
    std::int64_t changed() const { return m_changed; }
    // A sandboxed app's cache goes by its app (folders named "cache" would all look alike);
    // every other item by its last path component.
    const std::string& name() const { return m_name; }

private:
    Uuid m_id;
    std::filesystem::path m_url;
    std::string m_category;
    std::string m_reason;
    bool m_caution;
    std::int64_t m_size;
    std::string m_signature;
    double m_modified;
    std::uint64_t m_inode;
    bool m_blocked;
    std::int64_t m_changed;
    std::string m_name;
};

struct ScanReport {
    std::vector<Finding> items;
    long skipped = 0;
};

// The stop flag of one scan, shared between the model (main thread) and the scan (worker).
// It can only be set, never cleared: every scan gets a new one.
class ScanControl {
public:
    void cancel() {
        std::lock_guard guard(m_lock);
        m_stopped = true;
    }
    bool isCancelled() const {
        std::lock_guard guard(m_lock);
        return m_stopped;
    }

private:
    mutable std::mutex m_lock;
    bool m_stopped = false;
};

}  // namespace qivo
