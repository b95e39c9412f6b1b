#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system.h"
#include "platform/workspace.h"

namespace qivo::platform {

bool noOpenFiles(const std::string& path, const std::vector<std::string>& tools) {
    return noOpenFiles(std::vector<std::string>{path}, tools);
}

bool noOpenFiles(const std::vector<std::string>& paths, const std::vector<std::string>& tools) {
    const auto tool = std::find_if(tools.begin(), tools.end(), [](const std::string& candidate) {
        return candidate.starts_with('/') && access(candidate.c_str(), X_OK) == 0;
    });
    if (tool == tools.end()) {
        throw PlatformError(ENOENT,
                            "Could not check whether the item is in use: lsof is not installed.");
    }
    // A relative name starting with "-" or "+" would be read as an option.
    const auto name = [](const std::string& path) {
        return path.empty() || path.front() == '/' ? path : "./" + path;
    };
    std::vector<std::string> arguments{"-t"};
    std::vector<std::string> files;
    for (const auto& path : paths) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            arguments.emplace_back("+D");
            arguments.push_back(name(path));
        } else {
            files.push_back(name(path));
        }
    }
    arguments.insert(arguments.end(), files.begin(), files.end());
    const ProcessResult result = runProcess(*tool, arguments);
    // lsof exits 1 both when nothing is open and when some of the files are not open while
    // others are, so only silence on both streams together with 1 means free.
    return result.status == 1 && result.out.empty() && result.err.empty();
}

}  // namespace qivo::platform
