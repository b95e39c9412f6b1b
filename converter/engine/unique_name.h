#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qivo {

// The longest name a file may have, in bytes, on the file systems results go to.
inline constexpr std::size_t longestName = 255;

// base + suffix + "." + ext, with `base` shortened (never inside a UTF-8 character) as far as
// the name must be to fit in longestName bytes; the suffix and the extension stay whole. A
// name that would not fit even without `base` is left whole, for the file system to refuse.
std::string fittedName(std::string_view base, std::string_view suffix, std::string_view ext);

// The name of `input`'s result as `ext`: its name without extension, "-converted" and `ext`,
// shortened to fit (fittedName).
std::string resultName(const std::filesystem::path& input, std::string_view ext);

// A file location in `folder` that nothing occupied when it was checked: base.ext, else
// base-2.ext, base-3.ext and so on, each shortened to fit (fittedName). Any entry counts as
// taken (files, folders, even a link to nowhere). Nothing is created or reserved.
std::filesystem::path unique(const std::filesystem::path& folder, const std::string& base,
                             const std::string& ext);

}  // namespace qivo
