#pragma once

#include <filesystem>
#include <string>

namespace qivo {

// A file location in `folder` that nothing occupied when it was checked: base.ext, else
// base-2.ext, base-3.ext and so on. Any entry counts as taken (files, folders, even a link
// to nowhere). Nothing is created or reserved.
std::filesystem::path unique(const std::filesystem::path& folder, const std::string& base,
                             const std::string& ext);

}  // namespace qivo
