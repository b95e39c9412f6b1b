#pragma once

// The first picture of a video file, for previews that show it before anything plays.

#include <string>

#include "platform/bitmap.h"

namespace qivo::platform {

// The first frame of the file's main video stream, shown as it is meant to be seen (pixel
// aspect and stored rotation applied) and shrunk to fit `maxSize` × `maxSize`, never enlarged.
// An empty 0 × 0 bitmap when the file has no picture that can be decoded.
Bitmap firstVideoFrame(const std::string& path, int maxSize);

}  // namespace qivo::platform
