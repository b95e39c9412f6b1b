#include "cleaner/engine/known_locations.h"

#include "core/helpers.h"
#include "platform/path_text.h"
#include "platform/workspace.h"

namespace qivo {
namespace {

// Whether some component of `path` is the name of a trash folder at the top of a mount.
bool anyTopTrashComponent(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (platform::isTopTrashName(path.substr(start, slash - start)))
            return true;
        start = slash + 1;
    }
    return false;
}

// The home Trash as its real path, without a folder mark; empty when none is known.
std::string homeTrashPath() {
    const auto trash = platform::homeTrash();
    if (!trash)
        return {};
    return std::string(path_text::withoutTrailingSlashes(qivo::canonical(*trash).native()));
}

}  // namespace

std::vector<KnownRoot> KnownLocations::rows() const {
    // Row 6: the per-user temporary folder when scanning the signed-in user's own home;
    // a folder inside the scanned home otherwise, so that a test home never reaches /tmp.
    std::string temporary;
    if (path_text::samePath(m_home.native(), qivo::canonical(fm().homeFolder()).native())) {
        temporary = qivo::canonical(fm().temporaryFolder()).native();
    } else {
        temporary = (m_home / ".temporary").native();
    }
    // A temporary folder set to "/", the home or a folder above it would offer the user's own
    // folders as temporary files; one inside a Trash would offer what was thrown away.
    const bool temporaryUsable =
        !path_text::samePath(temporary, "/") && !path_text::samePath(temporary, m_home.native()) &&
        !path_text::isInside(m_home.native(), temporary) && !inTrash(temporary);
    std::vector<KnownRoot> rows = {
        {"Library/Caches", "App caches",
         "Rebuildable cache. Close its app before moving it to Trash.", false},
        {"Library/Logs", "Logs", "Diagnostic logs. Keep these if you are investigating a problem.",
         false},
        {"Library/Developer/Xcode/DerivedData", "Developer caches",
         "Generated Xcode build files. The next build will take longer.", false},
        {"Library/Developer/Xcode/Archives", "Build archives",
         "Xcode release archives. May be needed for symbolication or distribution.", true},
        {".npm/_cacache", "Developer caches",
         "Downloaded npm package cache. Packages may need downloading again.", false},
        {temporary, "Temporary files",
         "Old temporary files for this user. Review before moving to Trash.", true, true},
        {".gradle/caches", "Developer caches",
         "Gradle download and build caches. Builds may need to download files again.", false},
        {".cache", "Hidden caches",
         "Known user cache location. Review each folder before selecting.", true},
        {".codex/cache", "AI caches", "Codex cache only. Conversations and settings are excluded.",
         true},
        {".claude/cache", "AI caches",
         "Claude cache only. Conversations and settings are excluded.", true},
    };
    if (!temporaryUsable)
        rows.erase(rows.begin() + 5);
    return rows;
}

std::filesystem::path KnownLocations::location(const KnownRoot& row) const {
    return row.path.starts_with("/") ? std::filesystem::path(row.path) : m_home / row.path;
}

bool inTrash(std::string_view path) {
    if (anyTopTrashComponent(path))
        return true;
    const std::string trash = homeTrashPath();
    return !trash.empty() && (path_text::samePath(path, trash) || path_text::isInside(path, trash));
}

bool holdsHomeTrash(std::string_view path) {
    const std::string trash = homeTrashPath();
    return !trash.empty() && path_text::isInside(trash, path);
}

}  // namespace qivo
