#pragma once

// The two rules that decide what the Cleaner may ever offer and move. `finding` turns a candidate
// into a Finding, or into nothing when anything about it is uncertain: unreadable, changed within
// the last day, reached through a link, the vendor's own, in a Trash, or impossible to move.
// `allowed` answers from the location alone whether a scan could have offered an item there.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "cleaner/engine/finding.h"
#include "platform/system.h"

namespace qivo {

class CleanerEngine;

class ProtectionRules {
public:
    // Judges with the engine's home, project folders and clock.
    explicit ProtectionRules(const CleanerEngine& engine) : m_engine(engine) {}

    // The finding for a candidate, or nothing when any rule refuses it. `running`: the
    // identifiers of the applications running when the scan started. `app`: the app a sandboxed
    // item goes by; the rules that compare the item's name with running applications compare
    // this name (the item's last path component when empty), which the finding keeps.
    std::optional<Finding> finding(const std::filesystem::path& url, const std::string& category,
                                   const std::string& reason, bool caution,
                                   const std::set<std::string>& running,
                                   const std::string& app = {}) const;
    // Whether a location lies where a scan could have offered it.
    bool allowed(const std::filesystem::path& url) const;
    // Whether a move to the Trash could ever succeed for this user: a mount point cannot be
    // renamed; a folder moves into another folder only when its ".." can be rewritten, which
    // needs write permission on the folder itself; and the folder holding the item must let
    // it go. Permissions are read, never changed.
    static bool movable(const std::string& path, const platform::PathAttributes& attributes);

private:
    const CleanerEngine& m_engine;
};

}  // namespace qivo
