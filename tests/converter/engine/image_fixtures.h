#pragma once

// Small pictures for the converter tests, made in memory and written as PNG.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/system.h"

namespace qivo::test {

using Rgba = std::array<std::uint8_t, 4>;

inline constexpr Rgba red{255, 0, 0, 255};
inline constexpr Rgba green{0, 255, 0, 255};
inline constexpr Rgba blue{0, 0, 255, 255};
inline constexpr Rgba clear{0, 0, 0, 0};

platform::Bitmap filled(int width, int height, Rgba colour);
// Paints the rectangle [x0, x1) × [y0, y1).
void paint(platform::Bitmap& bitmap, int x0, int y0, int x1, int y1, Rgba colour);
Rgba at(const platform::Bitmap& bitmap, int x, int y);
// Whether each channel is within `tolerance` of the expected colour (lossy encoders).
bool near(Rgba actual, Rgba expected, int tolerance = 12);

void writePng(const platform::Bitmap& bitmap, const std::filesystem::path& path);
// Decodes through the converter's own pipeline.
platform::Bitmap decode(const std::filesystem::path& path);

// Runs a command-line program (vips, ImageMagick, icnsutils) and returns its outcome.
platform::ProcessResult tool(const std::string& program, const std::vector<std::string>& args);

// A video of `seconds` of moving test pictures at 640 × 360 (MJPEG in Matroska, which an MP4
// cannot hold as it is: converting it re-encodes every frame, which takes a while).
void writeVideo(const std::filesystem::path& path, int seconds);

// Width and height from the IHDR chunk of PNG bytes; {0, 0} when they are not a PNG.
std::array<std::uint32_t, 2> pngSize(const std::uint8_t* data, size_t length);

}  // namespace qivo::test
