#pragma once

#include <cstdlib>
#include <string>

#include "platform/system.h"

namespace qivo::platform {

// The user's data folder: $XDG_DATA_HOME when absolute (relative values are to be ignored),
// else ~/.local/share. Without trailing "/".
inline std::string dataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder =
        data && data[0] == '/' ? std::string(data) : FileManager().homeFolder() + "/.local/share";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

}  // namespace qivo::platform
