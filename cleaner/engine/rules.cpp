/*
 * Decides whether a scanned path may become a finding, and whether a path may be acted on at all.
 * `finding()` applies its checks in order, each returning nothing on refusal: the Google and
 * vendor guards, the Trash checks, readable attributes, no link, movable, older than a day, and
 * canonical form. It then asks `inspect()` for size and newest change, and last marks the finding
 * blocked when a running identifier matches it. `allowed()` accepts only canonical paths outside
 * the Trash that fall in one of a few fixed shapes. Both Trash checks compare against the
 * canonical home Trash.
 */
#include "cleaner/engine/cleaner_engine.h"
#include "core/helpers.h"
#include "platform/path_text.h"
#include "platform/workspace.h"

namespace qivo {
namespace {

// Whether some component of `path` passes `test`.
template <typename Test>
bool anyComponent(std::string_view path, Test test) {
    size_t start = 0;
    // The `<=` lets the text after a final slash be tested too: for "/a/" the test sees "", "a"
    // and then "" once `start` equals the size, after which `start` passes the size and the loop
    // ends.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (test(path.substr(start, slash - start)))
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
    // Canonical form, so it compares with the canonical paths that `finding` and `allowed`
    // require; trailing slashes are dropped for the text comparisons.
    return std::string(path_text::withoutTrailingSlashes(qivo::canonical(*trash).native()));
}

// A plain substring test in which an empty text is never contained.
bool contains(std::string_view text, std::string_view part) {
    // `find("")` returns 0, so without the emptiness guard an empty identifier would match every
    // path.
    return !part.empty() && text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<Finding> CleanerEngine::finding(const std::filesystem::path& url,
                                              const std::string& category,
                                              const std::string& reason, bool caution,
                                              const Identifiers& running) const {
    const std::string& path = url.native();
    const std::string name = path_text::lowercase(path_text::lastComponent(path));

    if (name == "google") {
        for (const auto& identifier : running) {
            if (path_text::lowercase(identifier).starts_with("com.google."))
                return std::nullopt;
        }
    }
    if (anyComponent(path, [](std::string_view c) { return c.starts_with(vendorPrefix); }))
        return std::nullopt;
    // `holdsHomeTrash` refuses any ancestor of the Trash, such as the home folder itself.
    if (inTrash(path) || holdsHomeTrash(path))
        return std::nullopt;

    platform::PathAttributes attributes;
    try {
        attributes = fm().attributes(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (attributes.type == platform::FileType::symlink)
        return std::nullopt;
    if (!movable(path, attributes))
        return std::nullopt;
    // An item modified exactly `dayInSeconds` ago fails the strict `>` and is left out.
    if (!attributes.modified || !(now() - *attributes.modified > dayInSeconds))
        return std::nullopt;
    // Reached through a link or a "." or ".." component.
    if (qivo::canonical(url).native() != path)
        return std::nullopt;

    auto inspection = inspect(url);
    // Empty items and items `inspect` cannot measure are never offered.
    if (!inspection || inspection->bytes <= 0)
        return std::nullopt;
    if (!(now() - inspection->latest > dayInSeconds))
        return std::nullopt;

    const std::string lowerPath = path_text::lowercase(path);
    bool blocked = false;
    for (const auto& runningIdentifier : running) {
        const std::string identifier = path_text::lowercase(runningIdentifier);
        // Matching runs both ways: a running "org.example.editor" blocks a folder named "editor",
        // because the name lies inside the identifier.
        if (contains(lowerPath, identifier) || contains(name, identifier) ||
            contains(identifier, name)) {
            blocked = true;
            break;
        }
    }
    // A blocked item is still reported, only flagged; the date, file number and signature are kept
    // so the item can be checked again before it moves.
    return Finding(url, category, reason, caution, inspection->bytes,
                   std::move(inspection->signature), *attributes.modified, attributes.fileNumber,
                   blocked, inspection->changed);
}

bool CleanerEngine::inTrash(std::string_view path) const {
    if (anyComponent(path, platform::isTopTrashName))
        return true;
    const std::string trash = homeTrashPath();
    return !trash.empty() && (path_text::samePath(path, trash) || path_text::isInside(path, trash));
}

bool CleanerEngine::holdsHomeTrash(std::string_view path) const {
    const std::string trash = homeTrashPath();
    // Arguments reversed from `inTrash`: here the Trash lies inside `path`.
    return !trash.empty() && path_text::isInside(trash, path);
}

bool CleanerEngine::movable(const std::string& path,
                            const platform::PathAttributes& attributes) const {
    if (attributes.mountPoint)
        return false;
    if (attributes.type == platform::FileType::directory && !fm().writable(path))
        return false;
    // Moving an item rewrites its parent's entries, so the parent must be writable even when the
    // item is not a folder.
    return fm().writable(path_text::parentPath(path));
}

bool CleanerEngine::allowed(const std::filesystem::path& url) const {
    const std::string& path = url.native();
    if (qivo::canonical(url).native() != path)
        return false;
    if (inTrash(path) || holdsHomeTrash(path))
        return false;
    if (projectAllowed(url))
        return true;

    const std::string parent = path_text::parentPath(path);
    for (const auto& row : roots()) {
        const std::string known = qivo::canonical(location(row)).native();
        // Only direct children of a root: with root "~/.cache", "~/.cache/foo" passes but
        // "~/.cache/foo/bar" does not, since its parent is not the root.
        if (path_text::isInside(path, known) && path_text::samePath(parent, known))
            return true;
    }

    // Below the Flatpak apps' folders: an app's "cache" folder, or an app's whole folder (a
    // possible leftover); nothing else.
    const std::string apps = (m_home / sandboxedApps).native();
    if (path_text::isInside(path, apps)) {
        const std::string_view rest =
            std::string_view(path).substr(path_text::withoutTrailingSlashes(apps).size() + 1);
        const size_t slash = rest.find('/');
        // For "<apps>/org.x.Y" the rest has no slash and passes; "<apps>/org.x.Y/cache" passes;
        // "<apps>/org.x.Y/data" and "<apps>/org.x.Y/cache/sub" fail.
        return slash == std::string_view::npos || rest.substr(slash + 1) == "cache";
    }

    return path_text::samePath(parent, (m_home / "Library/Application Support").native()) ||
           path_text::samePath(parent, (m_home / "Library/Preferences").native());
}

}  // namespace qivo
