#pragma once

// Where the converter's helper programs live: a private folder beside the executable's own
// (<prefix>/libexec/qivo for <prefix>/bin/qivo, the same shape in the build tree); the helpers
// in that folder find each other beside them.

#include <string>

namespace qivo::platform {

// The absolute path of the helper program `name`, whether or not it exists.
std::string toolPath(const std::string& name);

}  // namespace qivo::platform
