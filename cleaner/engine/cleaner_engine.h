#pragma once

// The Cleaner's engine: a plain value holding the home folder, the user's project folders, three
// callbacks and the seams to the desktop. Its operations run on the thread that calls them; each
// is done by the type named beside it:
//
//   roots, location             KnownLocations   (known_locations.h)  the ten known locations
//   inspect                     inspect()        (tree_signature.h)   size, dates, fingerprint
//   finding, allowed            ProtectionRules  (protection_rules.h) what may be offered, moved
//   projectCandidates, …        ProjectCaches    (project_caches.h)   caches of project folders
//   (sandboxed apps' places)    SandboxedApps    (sandboxed_apps.h)   Flatpak and Snap apps
//   scan, reportWithSorted      Scanner          (scanner.h)          one whole scan
//   validate, trash, trashAll   TrashMover       (trash_mover.h)      the checks and the move

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/engine/finding.h"
#include "cleaner/engine/known_locations.h"
#include "cleaner/engine/project_caches.h"
#include "cleaner/engine/trash_mover.h"
#include "cleaner/engine/tree_signature.h"
#include "platform/workspace.h"

namespace qivo {

// Anything changed within this many seconds is never offered and never moved.
inline constexpr double dayInSeconds = 86400;
// The operating system vendor's own items: never offered, wherever they lie.
inline constexpr std::string_view vendorPrefix = "com.apple.";

class CleanerEngine {
public:
    using Cancelled = std::function<bool()>;
    using Progress = std::function<void(const std::string&)>;
    using Discovered = std::function<void(const Finding&)>;
    // Seconds since 1970, read at every age comparison.
    using Clock = std::function<double()>;
    // Whether some application is registered under an identifier.
    using ApplicationLookup = std::function<bool(const std::string& identifier)>;
    // The scan's rule for one candidate: (url, category, reason, caution).
    using Add = ProjectCaches::Add;
    using Identifiers = std::set<std::string>;
    // The identifiers of the applications running at the moment of the call.
    using RunningApplications = std::function<Identifiers()>;
    // The revision of a snap the system has in use, nothing when none.
    using SnapRevisionLookup = std::function<std::optional<std::string>(const std::string& name)>;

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

    // The wall clock unless replaced.
    static double wallClock();
    void setClock(Clock clock) { m_clock = std::move(clock); }
    double now() const { return m_clock(); }

    // The desktop's own lookup (desktop entries and Flatpak apps) unless replaced. An empty
    // lookup counts every identifier as belonging to some application: no leftover is proposed.
    void setApplicationExists(ApplicationLookup lookup) { m_applicationExists = std::move(lookup); }
    const ApplicationLookup& applicationExists() const { return m_applicationExists; }
    // The desktop's running applications unless replaced; asked afresh by every validation.
    void setRunningApplications(RunningApplications running) {
        m_runningApplications = std::move(running);
    }
    const RunningApplications& runningApplications() const { return m_runningApplications; }
    // The system's snap installation unless replaced.
    void setInstalledSnapRevision(SnapRevisionLookup lookup) {
        m_installedSnapRevision = std::move(lookup);
    }
    const SnapRevisionLookup& installedSnapRevision() const { return m_installedSnapRevision; }
    // For tests only: where the open-file tool is looked for (the system's own lsof otherwise).
    void setOpenFileTools(std::vector<std::string> tools) { m_openFileTools = std::move(tools); }
    const std::vector<std::string>& openFileTools() const { return m_openFileTools; }

    // The ten known locations, in order. Row 6 (temporary files) is worked out on every read
    // and left out when the temporary folder would reach the home folder or a Trash.
    std::vector<KnownRoot> roots() const;
    // Where a known location lies: its absolute path, or `home` with its path appended.
    std::filesystem::path location(const KnownRoot& row) const;

    // The direct children of a folder (hidden ones included) in the file system's order.
    // Throws the platform's error when the folder cannot be listed.
    std::vector<std::filesystem::path> directChildren(const std::filesystem::path& url) const;

    // Measures an item and its whole tree. Nothing when any entry cannot be read or the scan
    // is stopped meanwhile; never throws.
    std::optional<Inspection> inspect(const std::filesystem::path& url) const;

    // The finding for a candidate, or nothing when any protection rule refuses it. `app`: the
    // app a sandboxed item goes by, its name; the item's last path component when empty.
    std::optional<Finding> finding(const std::filesystem::path& url, const std::string& category,
                                   const std::string& reason, bool caution,
                                   const Identifiers& running, const std::string& app = {}) const;
    // Whether a location lies where a scan could have offered it.
    bool allowed(const std::filesystem::path& url) const;

    // The rebuildable caches a project folder proposes, those that exist, in table order.
    std::vector<ProjectCandidate> projectCandidates(const std::filesystem::path& folder) const;
    // Walks the project roots and hands every cache proposed for the first time to `add`.
    void scanProjects(const Add& add) const;
    // Whether a location is still a cache its project folder proposes.
    bool projectAllowed(const std::filesystem::path& url) const;

    // One whole scan on the calling thread; the findings in report order. Never throws.
    ScanReport scan(const Identifiers& installed, const Identifiers& running,
                    bool orphanReview) const;
    // Largest first; equal sizes keep their order.
    static ScanReport reportWithSorted(ScanReport report);

    // Proves that the item is still the one the finding describes and may be moved. Throws
    // the first refusal (the program's own sentence) or the platform's error.
    void validate(const Finding& finding) const;
    // Validates, checks that no process has any file of the item open, validates again and
    // moves the item to the Trash; returns its new location. Blocks while the open-file check
    // runs. On any failure the item stays where it was.
    std::filesystem::path trash(const Finding& finding) const;
    // `trash` for each finding, in their order, telling each outcome as it happens; the checks
    // of the items ahead run on up to `threads` other threads (0: one per usable processor).
    void trashAll(const std::vector<Finding>& findings, const TrashMover::Handled& handled,
                  unsigned threads = 0) const;

private:
    std::filesystem::path m_home;
    Cancelled m_cancelled;
    Progress m_progress;
    Discovered m_discovered;
    std::vector<std::filesystem::path> m_projectRoots;
    Clock m_clock = &CleanerEngine::wallClock;
    ApplicationLookup m_applicationExists;
    RunningApplications m_runningApplications;
    SnapRevisionLookup m_installedSnapRevision;
    std::vector<std::string> m_openFileTools = platform::systemOpenFileTools;
};

}  // namespace qivo
