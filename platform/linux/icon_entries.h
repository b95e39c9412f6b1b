#pragma once

// The entry an icon file (ICO or ICNS) is read from: its largest. Image libraries read an ICO's
// first entry, usually its smallest, and none here reads ICNS; converting and previewing both
// read icons through this.

#include <cstdint>
#include <optional>
#include <vector>

namespace qivo::platform {

// Icon files are small; anything bigger is not one worth looking into.
inline constexpr std::uint64_t maxIconFileBytes = 64 * 1024 * 1024;

// Whether `head` (the first bytes of a file, four are enough) starts like an ICO or ICNS file.
bool looksLikeIconFile(const std::vector<std::uint8_t>& head);

// The largest entry of the ICO or ICNS file `file`, as a picture file of its own: a PNG entry
// as it is stored, an ICO's bitmap entry as an ICO that holds that entry alone. Largest means
// the most pixels by the entry's own header (an ICO's directory cannot be trusted: 0 stands for
// 256, and a PNG entry may be larger than the directory says), then the most bits per pixel;
// the first of equals. Only PNG entries of an ICNS file count (the older run-length ones cannot
// be read here). Empty when `file` is no well-formed icon file or holds no such entry.
std::optional<std::vector<std::uint8_t>> largestIconEntry(const std::vector<std::uint8_t>& file);

}  // namespace qivo::platform
