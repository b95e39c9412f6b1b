/*
 * Finds the Flatpak and snap app folders in the home and decides which paths below them a scan may
 * offer. `apps()` lists one sandbox's folders, while `caches()` and `oldRevisions()` derive the
 * candidate paths of a single app. `allowed()` reaches the same decision from a bare path by
 * splitting it into components below the base. Snap decisions rest on the revision read from the
 * "current" link and on the engine's installed-revision lookup. Both are read at the time of each
 * call, so answers can change between calls.
 */
#include "cleaner/engine/sandboxed_apps.h"

#include "cleaner/engine/cleaner_engine.h"
#include "core/helpers.h"
#include "platform/path_text.h"
#include "platform/workspace.h"

namespace qivo {
namespace {

// The components of `path` below `folder`, empty ones dropped.
std::vector<std::string_view> componentsBelow(std::string_view path, std::string_view folder) {
    std::vector<std::string_view> parts;
    // Callers pass only paths inside `folder`; cutting at its length without the slash leaves a
    // leading empty part that is dropped: "/h/snap/x/common/.cache" below "/h/snap/" gives "x",
    // "common", ".cache".
    std::string_view rest = path.substr(path_text::withoutTrailingSlashes(folder).size());
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return parts;
}

bool appName(std::string_view name) {
    // Hidden names and the vendor's own folders never count as apps.
    return !name.empty() && !path_text::isHidden(name) && !name.starts_with(vendorPrefix);
}

}  // namespace

std::filesystem::path SandboxedApps::base(Sandbox sandbox) const {
    return m_engine.home() / (sandbox == Sandbox::flatpak ? ".var/app" : "snap");
}

std::vector<SandboxedApp> SandboxedApps::apps(Sandbox sandbox) const {
    const std::filesystem::path folder = base(sandbox);
    // Without any app of the kind there is no such folder, which is not a failure.
    if (!fm().exists(folder.native()))
        return {};
    std::vector<SandboxedApp> apps;
    // A listing failure is not caught here, so it reaches the caller, unlike a missing folder.
    for (auto& name : fm().list(folder.native())) {
        if (!appName(name))
            continue;
        std::filesystem::path app = folder / name;
        try {
            if (fm().entryAttributes(app.native()).isSymlink)
                continue;
        } catch (const std::exception&) {
            // An entry whose attributes cannot be read is skipped rather than failing the whole
            // list.
            continue;
        }
        apps.push_back({sandbox, std::move(app), std::move(name)});
    }
    return apps;
}

std::optional<std::string> SandboxedApps::currentRevision(
    const std::filesystem::path& folder) const {
    auto revision = fm().linkTarget((folder / "current").native());
    // The link is read, not followed; a target that is not a plain revision name yields nothing.
    if (!revision || !platform::isSnapRevision(*revision))
        return std::nullopt;
    return revision;
}

std::vector<std::filesystem::path> SandboxedApps::caches(const SandboxedApp& app) const {
    if (app.sandbox == Sandbox::flatpak)
        return {app.folder / "cache"};
    // "common/.cache" is always offered; the revision cache only when "current" names a revision.
    std::vector<std::filesystem::path> caches = {app.folder / "common/.cache"};
    if (const auto current = currentRevision(app.folder))
        caches.push_back(app.folder / *current / ".cache");
    return caches;
}

std::function<bool(std::string_view)> SandboxedApps::oldRevisionTest(
    const SandboxedApp& app) const {
    const auto never = [](std::string_view) { return false; };
    // Without an installed-revision lookup no folder can be called old.
    if (app.sandbox != Sandbox::snap || !m_engine.installedSnapRevision())
        return never;
    auto current = currentRevision(app.folder);
    auto installed = m_engine.installedSnapRevision()(app.name);
    if (!current || !installed)
        return never;
    return
        [current = std::move(*current), installed = std::move(*installed)](std::string_view name) {
            // With current "12" and installed "13", those two revision names are kept and any
            // other revision name counts as old.
            return platform::isSnapRevision(name) && name != current && name != installed;
        };
}

std::vector<std::filesystem::path> SandboxedApps::oldRevisions(const SandboxedApp& app) const {
    const auto old = oldRevisionTest(app);
    std::vector<std::filesystem::path> revisions;
    try {
        for (const auto& name : fm().list(app.folder.native())) {
            if (old(name))
                revisions.push_back(app.folder / name);
        }
    } catch (const std::exception&) {
        // A snap folder that cannot be listed offers no revision.
    }
    // A listing failure leaves this empty rather than throwing.
    return revisions;
}

bool SandboxedApps::allowed(std::string_view path) const {
    for (const Sandbox sandbox : {Sandbox::flatpak, Sandbox::snap}) {
        const std::string folder = base(sandbox).native();
        if (!path_text::isInside(path, folder))
            continue;
        const auto parts = componentsBelow(path, folder);
        if (parts.empty() || !appName(parts[0]))
            return false;
        // The whole folder of an app: a possible leftover.
        if (parts.size() == 1)
            return true;
        // Flatpak allows nothing deeper than "<app>/cache".
        if (sandbox == Sandbox::flatpak)
            return parts.size() == 2 && parts[1] == "cache";
        const SandboxedApp app{sandbox, base(sandbox) / std::string(parts[0]),
                               std::string(parts[0])};
        if (parts.size() == 2)
            return oldRevisionTest(app)(parts[1]);
        if (parts.size() != 3 || parts[2] != ".cache")
            return false;
        // When no current revision can be read, the comparison with an empty optional is false and
        // only "common" remains.
        return parts[1] == "common" || parts[1] == currentRevision(app.folder);
    }
    return false;
}

}  // namespace qivo
