#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/path_text.h"
#include "platform/system.h"

namespace qivo::platform {

// The user's data folder: $XDG_DATA_HOME when absolute (relative values are to be ignored),
// else ~/.local/share; without trailing "/". Nothing when no absolute home folder is known, so
// that nothing is ever made relative to the working directory.
inline std::optional<std::string> dataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder =
        data && data[0] == '/' ? std::string(data) : FileManager().homeFolder() + "/.local/share";
    if (folder.front() != '/')
        return std::nullopt;
    return std::string(path_text::withoutTrailingSlashes(folder));
}

}  // namespace qivo::platform
