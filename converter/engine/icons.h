#pragma once

// Application icons from an image: an ICO file written here, or an ICNS file made by the icon
// tool from an iconset folder of ten PNG files.

#include <filesystem>
#include <string>

namespace qivo::icons {

// An application icon from `input` at `target`: an ICO file for "ico", an ICNS file otherwise.
void write(const std::filesystem::path& input, const std::filesystem::path& target,
           const std::string& ext);

}  // namespace qivo::icons
