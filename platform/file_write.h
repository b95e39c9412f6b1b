#pragma once

// Whole-file writes: the file at the target is either the complete new content or untouched.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qivo::platform {

// Writes `bytes` to a new temporary file beside `path`, flushes it to disk and renames it
// over `path`. On failure nothing is left behind and a PlatformError names `path`.
void writeFileAtomically(const std::string& path, const std::uint8_t* data, size_t length);
inline void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace qivo::platform
