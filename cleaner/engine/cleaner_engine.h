#pragma once

// The Cleaner's engine: a plain value holding the home folder, the user's project folders and
// three callbacks. Its operations run on the thread that calls them.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cleaner/engine/finding.h"

namespace qivo {

// One known location: `path` is absolute when it begins with "/", otherwise below `home`.
struct KnownRoot {
    std::string path;
    std::string category;
    std::string reason;
    bool caution = false;
};

class CleanerEngine {
public:
    using Cancelled = std::function<bool()>;
    using Progress = std::function<void(const std::string&)>;
    using Discovered = std::function<void(const Finding&)>;

    // Stores the canonical forms of `home` and of each project root, order kept.
    explicit CleanerEngine(
        const std::filesystem::path& home,
        const std::vector<std::filesystem::path>& projectRoots = {},
        Cancelled cancelled = [] { return false; }, Progress progress = [](const std::string&) {},
        Discovered discovered = [](const Finding&) {});

    const std::filesystem::path& home() const { return m_home; }
    const std::vector<std::filesystem::path>& projectRoots() const { return m_projectRoots; }
    const Cancelled& cancelled() const { return m_cancelled; }
    const Progress& progress() const { return m_progress; }
    const Discovered& discovered() const { return m_discovered; }

    // The ten known locations, in order. Row 6 (temporary files) is worked out on every read.
    std::vector<KnownRoot> roots() const;

    // The direct children of a folder (hidden ones included) in the file system's order.
    // Throws the platform's error when the folder cannot be listed.
    std::vector<std::filesystem::path> directChildren(const std::filesystem::path& url) const;

private:
    std::filesystem::path m_home;
    Cancelled m_cancelled;
    Progress m_progress;
    Discovered m_discovered;
    std::vector<std::filesystem::path> m_projectRoots;
};

}  // namespace qivo
