/*
 * Proposes rebuildable caches inside the user's project roots and later confirms that an item is
 * still one. candidates picks rows from fixed tables by the marker files a folder holds and keeps
 * those that exist. scan walks each root depth first, asking candidates at every folder and
 * passing new paths to add. allowed climbs from an item toward its project folder and asks
 * candidates again.
 */
#include "cleaner/engine/project_caches.h"

#include <array>
#include <unordered_set>

#include "cleaner/engine/cleaner_engine.h"
#include "core/helpers.h"
#include "platform/path_text.h"

namespace qivo {
namespace {

struct CandidateRow {
    const char* path;
    const char* label;
};

constexpr std::array<CandidateRow, 5> javaScriptCaches = {{
    {".next/cache", "Next.js build cache"},
    {".turbo", "Turborepo task cache"},
    {"node_modules/.cache", "JavaScript build-tool cache"},
    {"node_modules/.vite", "Vite dependency cache"},
    {".angular/cache", "Angular build cache"},
}};

// Dependencies, sources of other tools and release outputs: never entered.
constexpr std::array<std::string_view, 16> excludedNames = {
    ".git",   "node_modules", "vendor", ".venv",   "venv",     ".build",      "build", "dist",
    "target", ".next",        ".turbo", ".gradle", ".angular", "__pycache__", "Pods",  "Carthage"};

// Folders at this depth below a root are still examined but not listed.
constexpr int deepestListed = 7;

const std::string projectReasonTail =
    ". Recreated by the next build; close development servers first. Source, installed "
    "dependencies and release outputs are excluded.";

// Any hidden name is never entered, which also keeps the walk out of .next or .turbo; their caches
// come from the parent folder's table instead.
bool excluded(std::string_view name) {
    if (path_text::isHidden(name))
        return true;
    for (auto excludedName : excludedNames) {
        if (name == excludedName)
            return true;
    }
    return false;
}

}  // namespace

std::vector<ProjectCandidate> ProjectCaches::candidates(const std::filesystem::path& folder) const {
    std::vector<CandidateRow> rows;
    auto has = [&](const char* name) { return fm().exists((folder / name).native()); };
    if (has("package.json"))
        rows.insert(rows.end(), javaScriptCaches.begin(), javaScriptCaches.end());
    if (has("build.gradle") || has("build.gradle.kts"))
        rows.push_back({".gradle", "Gradle project cache"});
    if (has("Cargo.toml"))
        rows.push_back({"target/debug/incremental", "Rust incremental compilation cache"});
    // One entry ending in .py among the folder's own names is enough; the break keeps __pycache__
    // from being added twice.
    try {
        for (const auto& name : fm().list(folder.native())) {
            if (path_text::pathExtension(name) == "py") {
                rows.push_back({"__pycache__", "Python bytecode cache"});
                break;
            }
        }
    } catch (const std::exception&) {
        // An unlistable folder only proposes no bytecode cache.
    }

    std::vector<ProjectCandidate> candidates;
    for (const auto& row : rows) {
        auto url = folder / row.path;
        if (fm().exists(url.native()))
            candidates.push_back({std::move(url), row.label});
    }
    return candidates;
}

void ProjectCaches::scan(const Add& add) const {
    // Holds the paths already handed to add across all roots, so nested or overlapping roots
    // propose each cache once.
    std::unordered_set<std::string> proposed;
    for (const auto& root : m_engine.projectRoots()) {
        if (path_text::samePath(root.native(), "/") ||
            path_text::samePath(root.native(), m_engine.home().native()))
            continue;
        std::vector<std::pair<std::filesystem::path, int>> work = {{root, 0}};
        while (!work.empty()) {
            auto [folder, depth] = std::move(work.back());
            work.pop_back();
            // Clearing the stack ends this root; each later root meets the same check at its first
            // folder and stops too.
            if (m_engine.cancelled()()) {
                work.clear();
                break;
            }
            // A folder whose canonical form differs from the path it was reached by is skipped, so
            // no cache is proposed through a link.
            if (!path_text::samePath(qivo::canonical(folder).native(), folder.native()))
                continue;
            m_engine.progress()("Checking project caches: " +
                                std::string(path_text::lastComponent(folder.native())));
            for (auto& candidate : candidates(folder)) {
                if (!proposed.insert(candidate.url.native()).second)
                    continue;
                add(candidate.url, "Project caches", candidate.label + projectReasonTail, false);
            }
            // With deepestListed at 7, a folder at depth 7 still has its children queued at depth
            // 8; those are checked for caches but not listed further.
            if (depth > deepestListed)
                continue;
            std::vector<std::string> names;
            try {
                names = fm().list(folder.native());
            } catch (const std::exception&) {
                continue;
            }
            for (const auto& name : names) {
                if (excluded(name))
                    continue;
                auto child = folder / name;
                try {
                    // Only real folders are queued: symlinks and files are dropped, and an entry
                    // whose attributes cannot be read is passed over.
                    auto attributes = fm().entryAttributes(child.native());
                    if (attributes.isDirectory && !attributes.isSymlink)
                        work.emplace_back(std::move(child), depth + 1);
                } catch (const std::exception&) {
                    // Unreadable: passed over.
                }
            }
        }
    }
}

// Only the first root containing the path is consulted; if no row there matches, the answer is
// false without trying later roots.
bool ProjectCaches::allowed(const std::filesystem::path& url) const {
    const std::string& path = url.native();
    for (const auto& root : m_engine.projectRoots()) {
        if (!path_text::isInside(path, root.native()))
            continue;
        std::string probe = path_text::parentPath(path);
        // The probe starts at the item's parent and climbs four more levels; for
        // app/target/debug/incremental the third probe, app, proposes it.
        for (int level = 0; level < 5; ++level) {
            for (const auto& candidate : candidates(probe)) {
                if (candidate.url.native() == path)
                    return true;
            }
            probe = path_text::parentPath(probe);
        }
        return false;
    }
    return false;
}

}  // namespace qivo
