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

const std::string leftoverReason =
    "No matching installed app was found. This can still contain settings, shared data, or "
    "files for an app on another disk. Review manually.";

bool ownedByCurrentUser(const std::filesystem::path& url) {
    try {
        return fm().attributes(url.native()).owner == ::geteuid();
    } catch (const std::exception&) {
        return false;
    }
}

std::string name(const std::filesystem::path& url) {
    return std::string(path_text::lastComponent(url.native()));
}

}  // namespace

ScanReport Scanner::scan(const std::set<std::string>& installed,
                         const std::set<std::string>& running, bool orphanReview) const {
    const auto& cancelled = m_engine.cancelled();
    const auto& progress = m_engine.progress();
    ScanReport report;
    auto add = [&](const std::filesystem::path& url, const std::string& category,
                   const std::string& reason, bool caution) {
        if (auto made = m_engine.finding(url, category, reason, caution, running)) {
            report.items.push_back(std::move(*made));
            m_engine.discovered()(report.items.back());
        }
    };

    // Project caches.
    if (!cancelled())
        m_engine.scanProjects(add);

    // Known locations.
    const KnownLocations known(m_engine.home());
    for (const KnownRoot& row : known.rows()) {
        if (cancelled())
            break;
        const std::string category = path_text::lowercase(row.category);
        progress("Checking " + category + "\u2026");
        const std::filesystem::path folder = known.location(row);
        if (!fm().exists(folder.native()))
            continue;
        std::vector<std::filesystem::path> children;
        try {
            children = m_engine.directChildren(folder);
        } catch (const std::exception&) {
            ++report.skipped;
            continue;
        }
        bool stopped = false;
        for (const auto& child : children) {
            if (cancelled()) {
                stopped = true;
                break;
            }
            progress("Checking " + category + ": " + name(child));
            if (row.ownItemsOnly && !ownedByCurrentUser(child))
                continue;
            add(child, row.category, row.reason, row.caution);
        }
        if (stopped)
            break;
    }

    // Whether some installed or running application answers to an identifier. Without a
    // lookup nobody can say the application is gone, so it counts as known.
    auto knownApplication = [&](const std::string& identifier) {
        return installed.contains(identifier) || running.contains(identifier) ||
               !m_engine.applicationExists() || m_engine.applicationExists()(identifier);
    };
    const SandboxedApps sandboxed(m_engine);

    // Sandboxed application caches.
    if (!cancelled()) {
        std::vector<SandboxedApp> apps;
        try {
            apps = sandboxed.apps();
        } catch (const std::exception&) {
            ++report.skipped;
        }
        for (const auto& app : apps) {
            if (cancelled())
                break;
            progress("Checking sandboxed app caches: " + app.name);
            // An app that is gone is reviewed whole as a possible leftover, so its cache is
            // not offered a second time.
            if (orphanReview && !knownApplication(app.name))
                continue;
            for (const auto& cache : sandboxed.caches(app))
                add(cache, "Sandboxed app caches",
                    "Sandboxed app cache. Documents and account data are excluded.", false);
        }
    }

    // Possible application leftovers: settings and data named after an application, and the
    // private folders of sandboxed apps no longer installed.
    if (orphanReview && !cancelled()) {
        bool stopped = false;
        for (const char* base : {"Library/Application Support", "Library/Preferences"}) {
            std::vector<std::filesystem::path> items;
            try {
                items = m_engine.directChildren(m_engine.home() / base);
            } catch (const std::exception&) {
                continue;
            }
            for (const auto& item : items) {
                if (cancelled()) {
                    stopped = true;
                    break;
                }
                const std::string itemName = name(item);
                progress("Reviewing possible leftovers: " + itemName);
                // A preference file is named after its application and an extension.
                const std::string identifier =
                    base == std::string_view("Library/Preferences")
                        ? std::string(path_text::withoutExtension(itemName))
                        : itemName;
                const bool reviewed =
                    (identifier.starts_with("com.") || identifier.starts_with("org.") ||
                     identifier.starts_with("io.")) &&
                    !identifier.starts_with(vendorPrefix);
                if (!reviewed || knownApplication(identifier))
                    continue;
                add(item, "Possible app leftovers", leftoverReason, true);
            }
            if (stopped)
                break;
        }
        // A sandboxed app's folder is always named after its app.
        std::vector<SandboxedApp> apps;
        try {
            if (!stopped)
                apps = sandboxed.apps();
        } catch (const std::exception&) {
        }
        for (const auto& app : apps) {
            if (cancelled())
                break;
            progress("Reviewing possible leftovers: " + app.name);
            if (!knownApplication(app.name))
                add(app.folder, "Possible app leftovers", leftoverReason, true);
        }
    }

    return reportWithSorted(std::move(report));
}

ScanReport Scanner::reportWithSorted(ScanReport report) {
    std::stable_sort(report.items.begin(), report.items.end(),
                     [](const Finding& a, const Finding& b) { return a.size() > b.size(); });
    return report;
}

}  // namespace qivo
