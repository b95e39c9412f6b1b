/*
 * Decides which paths the Cleaner may offer and which it may move. finding runs cheap location and
 * attribute tests before the full tree inspection and returns nothing at the first failure.
 * Otherwise it marks the item blocked when it matches a running application. allowed works out
 * from the path alone whether a project cache, known location, sandboxed app place or support
 * folder could have produced it.
 */
#include "cleaner/engine/protection_rules.h"

#include "cleaner/engine/cleaner_engine.h"
#include "cleaner/engine/known_locations.h"
#include "cleaner/engine/sandboxed_apps.h"
#include "core/helpers.h"
#include "platform/path_text.h"
#include "platform/workspace.h"

namespace qivo {
namespace {

// Whether some component of `path` passes `test`.
template <typename Test>
bool anyComponent(std::string_view path, Test test) {
    size_t start = 0;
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

// A plain substring test in which an empty text is never contained.
bool contains(std::string_view text, std::string_view part) {
    return !part.empty() && text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<Finding> ProtectionRules::finding(const std::filesystem::path& url,
                                                const std::string& category,
                                                const std::string& reason, bool caution,
                                                const std::set<std::string>& running,
                                                const std::string& app) const {
    const std::string& path = url.native();
    // Case is folded once here and every later name comparison uses this lowered form, while the
    // finding keeps app as given.
    const std::string name =
        path_text::lowercase(app.empty() ? path_text::lastComponent(path) : app);

    // A folder named google, in any case, is refused while any running identifier starts with
    // com.google., compared in lowercase.
    if (name == "google") {
        for (const auto& identifier : running) {
            if (path_text::lowercase(identifier).starts_with("com.google."))
                return std::nullopt;
        }
    }
    if (anyComponent(path, [](std::string_view c) { return c.starts_with(vendorPrefix); }))
        return std::nullopt;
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
    // The item must be strictly older than a day and have a time at all: one changed exactly 86400
    // seconds ago is refused, one changed 90000 seconds ago passes.
    if (!attributes.modified || !(m_engine.now() - *attributes.modified > dayInSeconds))
        return std::nullopt;
    // Reached through a link or a "." or ".." component.
    if (qivo::canonical(url).native() != path)
        return std::nullopt;

    auto inspection = m_engine.inspect(url);
    // Empty trees, zero bytes, are never offered.
    if (!inspection || inspection->bytes <= 0)
        return std::nullopt;
    // The newest time anywhere in the tree must also be over a day old, not just the item's own.
    if (!(m_engine.now() - inspection->latest > dayInSeconds))
        return std::nullopt;

    const std::string lowerPath = path_text::lowercase(path);
    bool blocked = false;
    // Blocking does not refuse: the finding is still made, only flagged. A match works either way
    // round without regard to case, e.g. the name editor against the identifier
    // org.example.editor.
    for (const auto& runningIdentifier : running) {
        const std::string identifier = path_text::lowercase(runningIdentifier);
        if (contains(lowerPath, identifier) || contains(name, identifier) ||
            contains(identifier, name)) {
            blocked = true;
            break;
        }
    }
    return Finding(url, category, reason, caution, inspection->bytes,
                   std::move(inspection->signature), *attributes.modified, attributes.fileNumber,
                   blocked, inspection->changed, app);
}

bool ProtectionRules::movable(const std::string& path, const platform::PathAttributes& attributes) {
    if (attributes.mountPoint)
        return false;
    if (attributes.type == platform::FileType::directory && !fm().writable(path))
        return false;
    return fm().writable(path_text::parentPath(path));
}

// Checks run in order: canonical path, not in or above a Trash, then each place a scan draws from;
// the first match allows.
bool ProtectionRules::allowed(const std::filesystem::path& url) const {
    const std::string& path = url.native();
    if (qivo::canonical(url).native() != path)
        return false;
    if (inTrash(path) || holdsHomeTrash(path))
        return false;
    if (m_engine.projectAllowed(url))
        return true;

    const std::string parent = path_text::parentPath(path);
    const KnownLocations known(m_engine.home());
    // The rows are rebuilt on each call, so the temporary-files row counts only while the current
    // temporary folder is usable; only direct children of a location qualify.
    for (const auto& row : known.rows()) {
        const std::string place = qivo::canonical(known.location(row)).native();
        if (path_text::isInside(path, place) && path_text::samePath(parent, place))
            return true;
    }

    if (SandboxedApps(m_engine).allowed(path))
        return true;

    // Last, direct children of the home's Library/Application Support or Library/Preferences are
    // allowed.
    return path_text::samePath(parent,
                               (m_engine.home() / "Library/Application Support").native()) ||
           path_text::samePath(parent, (m_engine.home() / "Library/Preferences").native());
}

}  // namespace qivo
