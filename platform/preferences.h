#pragma once

// The user's preferences: lists of texts under a key, kept in the user's configuration folder.

#include <string>
#include <vector>

namespace qivo::platform {

// The list stored under `key`; anything that is not a list of texts reads as empty.
std::vector<std::string> readTexts(const std::string& key);
void writeTexts(const std::string& key, const std::vector<std::string>& texts);
void removeKey(const std::string& key);

}  // namespace qivo::platform
