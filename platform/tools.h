#pragma once

// Where the converter's helper programs live: a private folder beside the executable's own
// (<prefix>/libexec/qivo for <prefix>/bin/qivo, the same shape in the build tree); the helpers
// in that folder find each other beside them.

#include <string>

namespace qivo::platform {

// The absolute path of the helper program `name`, whether or not it exists.
std::string toolPath(const std::string& name);

// Makes toolPath look in `folder` (a libexec/qivo folder) instead; empty goes back to the
// folder beside the program. For tests that run the helpers as a user who cannot reach the
// build tree, from a copy that user can reach. Call it before threads start.
void setToolFolder(const std::string& folder);

}  // namespace qivo::platform
