#include <unistd.h>

#include <algorithm>

#include "cleaner/engine/cleaner_engine.h"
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

ScanReport CleanerEngine::scan(const Identifiers& installed, const Identifiers& running,
                               bool orphanReview) const {
    ScanReport report;
    auto add = [&](const std::filesystem::path& url, const std::string& category,
                   const std::string& reason, bool caution) {
        if (auto made = finding(url, category, reason, caution, running)) {
            report.items.push_back(std::move(*made));
            m_discovered(report.items.back());
        }
    };

    // Project caches.
    if (!m_cancelled())
        scanProjects(add);

    // Known locations.
    for (const KnownRoot& row : roots()) {
        if (m_cancelled())
            break;
        const std::string category = path_text::lowercase(row.category);
        m_progress("Checking " + category + "\u2026");
        const std::filesystem::path folder = location(row);
        if (!fm().exists(folder.native()))
            continue;
        std::vector<std::filesystem::path> children;
        try {
            children = directChildren(folder);
        } catch (const std::exception&) {
            ++report.skipped;
            continue;
        }
        bool stopped = false;
        for (const auto& child : children) {
            if (m_cancelled()) {
                stopped = true;
                break;
            }
            m_progress("Checking " + category + ": " + name(child));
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
               !m_applicationExists || m_applicationExists(identifier);
    };
    const std::filesystem::path apps = m_home / sandboxedApps;
    auto sandboxedApp = [](const std::string& id) {
        return !path_text::isHidden(id) && !id.starts_with(vendorPrefix);
    };

    // Sandboxed application caches: the private "cache" folder of each Flatpak app. Without
    // any Flatpak app there is no such folder, which is not a failure.
    if (!m_cancelled() && fm().exists(apps.native())) {
        std::vector<std::filesystem::path> folders;
        try {
            folders = directChildren(apps);
        } catch (const std::exception&) {
            ++report.skipped;
        }
        for (const auto& folder : folders) {
            if (m_cancelled())
                break;
            const std::string id = name(folder);
            if (!sandboxedApp(id))
                continue;
            m_progress("Checking sandboxed app caches: " + id);
            // An app that is gone is reviewed whole as a possible leftover, so its cache is
            // not offered a second time.
            if (orphanReview && !knownApplication(id))
                continue;
            add(folder / "cache", "Sandboxed app caches",
                "Sandboxed app cache. Documents and account data are excluded.", false);
        }
    }

    // Possible application leftovers: settings and data named after an application, and the
    // private folders of Flatpak apps no longer installed.
    if (orphanReview && !m_cancelled()) {
        // How an item of each base names its application.
        enum class Naming { folder, preferenceFile, flatpakApp };
        const std::pair<std::filesystem::path, Naming> bases[] = {
            {m_home / "Library/Application Support", Naming::folder},
            {m_home / "Library/Preferences", Naming::preferenceFile},
            {apps, Naming::flatpakApp},
        };
        bool stopped = false;
        for (const auto& [base, naming] : bases) {
            if (stopped)
                break;
            std::vector<std::filesystem::path> items;
            try {
                items = directChildren(base);
            } catch (const std::exception&) {
                continue;
            }
            for (const auto& item : items) {
                if (m_cancelled()) {
                    stopped = true;
                    break;
                }
                const std::string itemName = name(item);
                m_progress("Reviewing possible leftovers: " + itemName);
                const std::string identifier =
                    naming == Naming::preferenceFile
                        ? std::string(path_text::withoutExtension(itemName))
                        : itemName;
                // A Flatpak folder is always named after its app; elsewhere only names that
                // look like an application identifier are.
                const bool reviewed =
                    naming == Naming::flatpakApp
                        ? sandboxedApp(identifier)
                        : (identifier.starts_with("com.") || identifier.starts_with("org.") ||
                           identifier.starts_with("io.")) &&
                              !identifier.starts_with(vendorPrefix);
                if (!reviewed || knownApplication(identifier))
                    continue;
                add(item, "Possible app leftovers", leftoverReason, true);
            }
        }
    }

    return reportWithSorted(std::move(report));
}

ScanReport CleanerEngine::reportWithSorted(ScanReport report) {
    std::stable_sort(report.items.begin(), report.items.end(),
                     [](const Finding& a, const Finding& b) { return a.size() > b.size(); });
    return report;
}

}  // namespace qivo
