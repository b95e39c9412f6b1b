#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/system.h"

namespace qivo::platform {

void settleEnvironment() {
    // libvips records where it is installed in VIPSHOME the first time it starts, from whatever
    // thread first converts or previews a picture. Adding a variable moves the environment's
    // table, and glibc frees the old one under any thread reading it at that moment (a child
    // being started, a folder looked up). Set beforehand, it is only read. Debian's libvips is
    // installed under /usr, which is also what it would find by itself; a value the user set
    // stays.
    setenv("VIPSHOME", "/usr", 0);
}

bool graphicsProcessorPresent() {
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (software && *software && std::string_view(software) != "0")
        return false;
    std::error_code error;
    if (std::filesystem::exists("/dev/nvidiactl", error))
        return true;
    for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("renderD") || name.starts_with("card"))
            return true;
    }
    return false;
}

}  // namespace qivo::platform
