#pragma once

// What kinds of file each group converts, by file name extension: the one table behind the
// group a start's files open in, the file types the desktop offers the Converter for, and the
// filters of each group's file chooser. The converters still decide for each file when it runs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "converter/engine/convert_group.h"

namespace qivo {

// Lower-case extensions without the dot, most common first.
const std::vector<std::string>& inputExtensions(ConvertGroup group);

// Whether `group` converts a file of this name (its extension compared after lower-casing).
bool converts(ConvertGroup group, const std::filesystem::path& file);

// The first group, in the overview's order, that converts every one of `files`; none when no
// group converts them all, or when there are none.
std::optional<ConvertGroup> groupFor(const std::vector<std::filesystem::path>& files);

}  // namespace qivo
