/*
 * Runs one scan in a fixed order: project caches, known locations, sandboxed-app caches with old
 * snap revisions, then possible leftovers when `orphanReview` is set. A `Pass` carries the
 * identifier sets, the flag and the growing report through these steps. Every candidate goes
 * through `add()`, which asks the engine's `finding()` to apply the protection rules, appends any
 * result and streams it to the discovered callback at once. The cancel callback is polled before
 * steps and between items; a stop still returns what was gathered, sorted.
 */
#include "cleaner/engine/scanner.h"

#include <unistd.h>

#include <algorithm>

#include "cleaner/engine/cleaner_engine.h"
#include "cleaner/engine/known_locations.h"
#include "cleaner/engine/sandboxed_apps.h"
#include "core/helpers.h"
#include "platform/path_text.h"

namespace qivo {
namespace {

const std::string leftovers = "Possible app leftovers";
const std::string leftoverReason =
    "No matching installed app was found. This can still contain settings, shared data, or "
    "files for an app on another disk. Review manually.";
// Old snap revisions share the leftovers category but carry this reason instead.
const std::string oldRevisionReason =
    "Data kept for an older version of this app. The version in use does not read it. Review "
    "manually.";

bool ownedByCurrentUser(const std::filesystem::path& url) {
    try {
        // Compared with the effective user id; an unreadable item counts as not owned and is
        // skipped.
        return fm().attributes(url.native()).owner == ::geteuid();
    } catch (const std::exception&) {
        return false;
    }
}

std::string name(const std::filesystem::path& url) {
    return std::string(path_text::lastComponent(url.native()));
}

}  // namespace

// What one scan carries from step to step.
struct Scanner::Pass {
    // References, so a `Pass` must not outlive the sets given to `scan`.
    const std::set<std::string>& installed;
    const std::set<std::string>& running;
    bool orphanReview;
    ScanReport report;

    // Whether some installed or running application answers to an identifier. Without a
    // lookup nobody can say the application is gone, so it counts as known.
    bool known(const CleanerEngine& engine, const std::string& identifier) const {
        // With no lookup this is always true, so no item is reported as a leftover.
        return installed.contains(identifier) || running.contains(identifier) ||
               !engine.applicationExists() || engine.applicationExists()(identifier);
    }
};

ScanReport Scanner::scan(const std::set<std::string>& installed,
                         const std::set<std::string>& running, bool orphanReview) const {
    Pass pass{installed, running, orphanReview, {}};
    if (!m_engine.cancelled()())
        m_engine.scanProjects([&](const std::filesystem::path& url, const std::string& category,
                                  const std::string& reason,
                                  bool caution) { add(pass, url, category, reason, caution); });
    // Cancellation is checked inside this step, so it is not tested here.
    scanKnownLocations(pass);
    if (!m_engine.cancelled()())
        scanSandboxedApps(pass);
    if (orphanReview && !m_engine.cancelled()())
        reviewLeftovers(pass);
    // Sorting happens even after a stop, so a cancelled scan returns an ordered partial report.
    return reportWithSorted(std::move(pass.report));
}

void Scanner::add(Pass& pass, const std::filesystem::path& url, const std::string& category,
                  const std::string& reason, bool caution, const std::string& app) const {
    if (auto made = m_engine.finding(url, category, reason, caution, pass.running, app)) {
        pass.report.items.push_back(std::move(*made));
        // The callback gets the element just stored; a later `push_back` may move it, so the
        // reference holds only for the call.
        m_engine.discovered()(pass.report.items.back());
    }
}

void Scanner::scanKnownLocations(Pass& pass) const {
    const auto& cancelled = m_engine.cancelled();
    const auto& progress = m_engine.progress();
    const KnownLocations known(m_engine.home());
    for (const KnownRoot& row : known.rows()) {
        if (cancelled())
            return;
        const std::string category = path_text::lowercase(row.category);
        progress("Checking " + category + "\u2026");
        const std::filesystem::path folder = known.location(row);
        // A missing folder is not counted as skipped; only a listing failure is.
        if (!fm().exists(folder.native()))
            continue;
        std::vector<std::filesystem::path> children;
        try {
            children = m_engine.directChildren(folder);
        } catch (const std::exception&) {
            ++pass.report.skipped;
            continue;
        }
        for (const auto& child : children) {
            if (cancelled())
                return;
            progress("Checking " + category + ": " + name(child));
            // Rows marked `ownItemsOnly` leave out items owned by other users.
            if (row.ownItemsOnly && !ownedByCurrentUser(child))
                continue;
            add(pass, child, row.category, row.reason, row.caution);
        }
    }
}

void Scanner::scanSandboxedApps(Pass& pass) const {
    const SandboxedApps sandboxed(m_engine);
    for (const Sandbox sandbox : {Sandbox::flatpak, Sandbox::snap}) {
        std::vector<SandboxedApp> apps;
        try {
            apps = sandboxed.apps(sandbox);
        } catch (const std::exception&) {
            // The failed sandbox counts once as skipped; `apps` stays empty and the other sandbox
            // is still scanned.
            ++pass.report.skipped;
        }
        for (const auto& app : apps) {
            if (m_engine.cancelled()())
                return;
            m_engine.progress()("Checking sandboxed app caches: " + app.name);
            // An app that is gone is reviewed whole as a possible leftover, so its caches are
            // not offered a second time.
            if (pass.orphanReview && !pass.known(m_engine, app.name))
                continue;
            // Named by their app: the folders themselves are all called "cache".
            for (const auto& cache : sandboxed.caches(app))
                add(pass, cache, "Sandboxed app caches",
                    "Sandboxed app cache. Documents and account data are excluded.", false,
                    app.name);
            // Old revisions are added with caution set, so they carry the review flag.
            for (const auto& revision : sandboxed.oldRevisions(app))
                add(pass, revision, leftovers, oldRevisionReason, true, app.name);
        }
    }
}

void Scanner::reviewLeftovers(Pass& pass) const {
    const auto& cancelled = m_engine.cancelled();
    const auto& progress = m_engine.progress();
    // Settings and data named after an application.
    for (const std::string_view base : {"Library/Application Support", "Library/Preferences"}) {
        std::vector<std::filesystem::path> items;
        try {
            items = m_engine.directChildren(m_engine.home() / base);
        } catch (const std::exception&) {
            // Unlike the known locations, an unlistable base here is not counted as skipped.
            continue;
        }
        for (const auto& item : items) {
            if (cancelled())
                return;
            const std::string itemName = name(item);
            progress("Reviewing possible leftovers: " + itemName);
            // A preference file is named after its application and an extension.
            const std::string identifier = base == "Library/Preferences"
                                               ? std::string(path_text::withoutExtension(itemName))
                                               : itemName;
            // Only names shaped like identifiers are reviewed: "com.foo.Bar.plist" becomes
            // "com.foo.Bar" and is checked, while "Foo" is ignored.
            const bool reviewed =
                (identifier.starts_with("com.") || identifier.starts_with("org.") ||
                 identifier.starts_with("io.")) &&
                !identifier.starts_with(vendorPrefix);
            if (reviewed && !pass.known(m_engine, identifier))
                add(pass, item, leftovers, leftoverReason, true);
        }
    }
    // The private folders of sandboxed apps installed nowhere, each named after its app.
    const SandboxedApps sandboxed(m_engine);
    for (const Sandbox sandbox : {Sandbox::flatpak, Sandbox::snap}) {
        std::vector<SandboxedApp> apps;
        try {
            apps = sandboxed.apps(sandbox);
        } catch (const std::exception&) {
            // As in the loop above, a sandbox that cannot be listed is passed over without
            // counting.
            continue;
        }
        for (const auto& app : apps) {
            if (cancelled())
                return;
            progress("Reviewing possible leftovers: " + app.name);
            // The whole folder is offered here, which is why `scanSandboxedApps` holds back the
            // caches of unknown apps.
            if (!pass.known(m_engine, app.name))
                add(pass, app.folder, leftovers, leftoverReason, true, app.name);
        }
    }
}

ScanReport Scanner::reportWithSorted(ScanReport report) {
    // The stable sort keeps the step order among items of equal size, so two items of the same
    // size stay in the order they were found.
    std::stable_sort(report.items.begin(), report.items.end(),
                     [](const Finding& a, const Finding& b) { return a.size() > b.size(); });
    return report;
}

}  // namespace qivo
