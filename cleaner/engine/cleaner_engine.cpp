/*
 * Holds the canonical home, the project roots and the callbacks, and hands each operation to a
 * helper built for that one call. KnownLocations gets m_home; ProtectionRules, ProjectCaches,
 * Scanner and TrashMover get *this, so they read the engine's members. directChildren, inspect and
 * wallClock work directly, and reportWithSorted is static.
 */
#include "cleaner/engine/cleaner_engine.h"

#include <chrono>

#include "cleaner/engine/protection_rules.h"
#include "cleaner/engine/scanner.h"
#include "cleaner/engine/trash_mover.h"
#include "core/helpers.h"
#include "platform/workspace.h"

namespace qivo {

// Home and every project root are canonicalised once here, so the helpers compare resolved paths.
// The three platform lookups are stored as callbacks, which the helpers call through the engine.
CleanerEngine::CleanerEngine(const std::filesystem::path& home,
                             const std::vector<std::filesystem::path>& projectRoots,
                             Cancelled cancelled, Progress progress, Discovered discovered)
    : m_home(qivo::canonical(home)),
      m_cancelled(std::move(cancelled)),
      m_progress(std::move(progress)),
      m_discovered(std::move(discovered)),
      m_applicationExists([](const std::string& id) { return platform::applicationExists(id); }),
      m_runningApplications([] { return platform::runningApplicationIDs(); }),
      m_installedSnapRevision(
          [](const std::string& name) { return platform::installedSnapRevision(name); }) {
    // Reserving first means the loop below never reallocates.
    m_projectRoots.reserve(projectRoots.size());
    for (const auto& root : projectRoots)
        m_projectRoots.push_back(qivo::canonical(root));
}

// Wall time from system_clock in seconds since the epoch, as a fraction. Unlike steady_clock, it
// moves when the system clock is changed.
double CleanerEngine::wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<KnownRoot> CleanerEngine::roots() const {
    return KnownLocations(m_home).rows();
}

std::filesystem::path CleanerEngine::location(const KnownRoot& row) const {
    return KnownLocations(m_home).location(row);
}

std::vector<std::filesystem::path> CleanerEngine::directChildren(
    const std::filesystem::path& url) const {
    std::vector<std::filesystem::path> children;
    // Each name from fm().list is joined onto url, in the order that list returns.
    for (auto& name : fm().list(url.native()))
        children.push_back(url / name);
    return children;
}

std::optional<Inspection> CleanerEngine::inspect(const std::filesystem::path& url) const {
    return qivo::inspect(url, m_cancelled);
}

std::optional<Finding> CleanerEngine::finding(const std::filesystem::path& url,
                                              const std::string& category,
                                              const std::string& reason, bool caution,
                                              const Identifiers& running,
                                              const std::string& app) const {
    // A fresh ProtectionRules is built from *this on every call, so each query sees the engine's
    // current callbacks and roots.
    return ProtectionRules(*this).finding(url, category, reason, caution, running, app);
}

bool CleanerEngine::allowed(const std::filesystem::path& url) const {
    return ProtectionRules(*this).allowed(url);
}

std::vector<ProjectCandidate> CleanerEngine::projectCandidates(
    const std::filesystem::path& folder) const {
    return ProjectCaches(*this).candidates(folder);
}

void CleanerEngine::scanProjects(const Add& add) const {
    ProjectCaches(*this).scan(add);
}

bool CleanerEngine::projectAllowed(const std::filesystem::path& url) const {
    return ProjectCaches(*this).allowed(url);
}

ScanReport CleanerEngine::scan(const Identifiers& installed, const Identifiers& running,
                               bool orphanReview) const {
    return Scanner(*this).scan(installed, running, orphanReview);
}

ScanReport CleanerEngine::reportWithSorted(ScanReport report) {
    return Scanner::reportWithSorted(std::move(report));
}

void CleanerEngine::validate(const Finding& finding) const {
    TrashMover(*this).validate(finding);
}

std::filesystem::path CleanerEngine::trash(const Finding& finding) const {
    return TrashMover(*this).trash(finding);
}

// The thread count and the per-item callback pass straight through to TrashMover::trashAll.
void CleanerEngine::trashAll(const std::vector<Finding>& findings,
                             const TrashMover::Handled& handled, unsigned threads) const {
    TrashMover(*this).trashAll(findings, handled, threads);
}

}  // namespace qivo
