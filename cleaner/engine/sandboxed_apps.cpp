#include "cleaner/engine/sandboxed_apps.h"

#include "cleaner/engine/cleaner_engine.h"
#include "core/helpers.h"
#include "platform/path_text.h"

namespace qivo {

std::filesystem::path SandboxedApps::base() const {
    return m_engine.home() / flatpakApps;
}

std::vector<SandboxedApp> SandboxedApps::apps() const {
    const std::filesystem::path folder = base();
    // Without any Flatpak app there is no such folder, which is not a failure.
    if (!fm().exists(folder.native()))
        return {};
    std::vector<SandboxedApp> apps;
    for (auto& name : fm().list(folder.native())) {
        if (path_text::isHidden(name) || name.starts_with(vendorPrefix))
            continue;
        apps.push_back({folder / name, std::move(name)});
    }
    return apps;
}

std::vector<std::filesystem::path> SandboxedApps::caches(const SandboxedApp& app) const {
    return {app.folder / "cache"};
}

bool SandboxedApps::allowed(std::string_view path) const {
    const std::string apps = base().native();
    if (!path_text::isInside(path, apps))
        return false;
    const std::string_view rest = path.substr(path_text::withoutTrailingSlashes(apps).size() + 1);
    const size_t slash = rest.find('/');
    return slash == std::string_view::npos || rest.substr(slash + 1) == "cache";
}

}  // namespace qivo
