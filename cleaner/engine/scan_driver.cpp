#include <unistd.h>

#include <algorithm>

#include "app/helpers.h"
#include "cleaner/engine/cleaner_engine.h"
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

    // Sandboxed application caches.
    if (!m_cancelled()) {
        std::vector<std::filesystem::path> containers;
        bool listed = true;
        try {
            containers = directChildren(m_home / "Library/Containers");
        } catch (const std::exception&) {
            ++report.skipped;
            listed = false;
        }
        for (size_t i = 0; listed && i < containers.size(); ++i) {
            if (m_cancelled())
                break;
            const std::string container = name(containers[i]);
            if (container.starts_with("com.apple."))
                continue;
            m_progress("Checking sandboxed app caches: " + container);
            std::vector<std::filesystem::path> items;
            try {
                items = directChildren(containers[i] / "Data/Library/Caches");
            } catch (const std::exception&) {
                continue;
            }
            for (const auto& item : items) {
                add(item, "Sandboxed app caches",
                    "Sandboxed app cache. Documents and account data are excluded.", false);
            }
        }
    }

    // Possible application leftovers.
    if (orphanReview && !m_cancelled()) {
        bool stopped = false;
        for (const char* base : {"Library/Application Support", "Library/Preferences"}) {
            if (stopped)
                break;
            const bool preferences = std::string_view(base) == "Library/Preferences";
            std::vector<std::filesystem::path> items;
            try {
                items = directChildren(m_home / base);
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
                    preferences ? std::string(path_text::withoutExtension(itemName)) : itemName;
                const bool reviewed =
                    (identifier.starts_with("com.") || identifier.starts_with("org.") ||
                     identifier.starts_with("io.")) &&
                    !identifier.starts_with("com.apple.");
                if (!reviewed || installed.contains(identifier) || running.contains(identifier))
                    continue;
                // Without a lookup nobody can say the application is gone: leave it alone.
                if (!m_applicationExists || m_applicationExists(identifier))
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
