#pragma once

// The fixed tables the converters work from. Format names are lower-case extensions without
// the dot, also used as the extension of the file written.

#include <map>
#include <string>
#include <vector>

namespace qivo::formats {

// Image extension → uniform type identifier; the only tie between an output format and its
// encoder.
const std::map<std::string, std::string>& imageTypes();
// Lower-case extensions the document converter accepts as input.
const std::vector<std::string>& documentExtensions();
// Audio output extension → encoder arguments appended after the input and output paths.
const std::map<std::string, std::vector<std::string>>& audioArguments();

}  // namespace qivo::formats
