/*
 * Finds a helper tool's path: a folder given to setToolFolder wins; otherwise the running
 * executable's own folder is used, as is when it is libexec/qivo, else with QIVO_TOOL_SUBDIR
 * added.
 */
#include "platform/tools.h"

#include <cerrno>
#include <filesystem>

#include "platform/system.h"

namespace qivo::platform {

namespace {

std::string& toolFolderInstead() {
    // Empty until setToolFolder is called, which makes toolPath fall back to the executable's
    // folder.
    static std::string folder;
    return folder;
}

}  // namespace

void setToolFolder(const std::string& folder) {
    toolFolderInstead() = folder;
}

std::string toolPath(const std::string& name) {
    if (!toolFolderInstead().empty())
        return (std::filesystem::path(toolFolderInstead()) / name).string();
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw errorFor(error.value(), "Could not find the program’s own location",
                       "/proc/self/exe");
    // The helpers themselves live in that folder and find each other beside them.
    const std::filesystem::path folder = self.parent_path();
    if (folder.filename() == "qivo" && folder.parent_path().filename() == "libexec")
        return (folder / name).string();
    // lexically_normal folds any . or .. parts the subfolder brings, without touching the file
    // system.
    return (folder / QIVO_TOOL_SUBDIR / name).lexically_normal().string();
}

}  // namespace qivo::platform
