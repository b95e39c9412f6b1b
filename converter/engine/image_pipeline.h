#pragma once

// The image pipeline every conversion that reads or writes pictures goes through: decoding
// shrunk to a pixel limit, encoding by extension, and the square canvas of icons. Stateless;
// any worker thread may call it at any time.

#include <filesystem>
#include <string>

#include "platform/image.h"
#include "platform/input_file.h"

namespace qivo::images {

// `url` opened once for reading an image from it; fails with the pipeline's message for a file
// that cannot be opened or is not a regular file.
platform::InputFile openFile(const std::filesystem::path& url);

// The first frame of `url` (the largest entry of an icon file), upright, shrunk while decoding
// so that its longer side is at most `max` pixels (never enlarged).
platform::Image decode(const std::filesystem::path& url, int max = 12000);
platform::Image decode(const platform::InputFile& file, int max = 12000);

// Encodes `image` to `url` in the format `ext`; "jpg" and "bmp" are flattened onto white,
// `quality` (0…1) reaches the lossy encoders.
void write(const platform::Image& image, const std::filesystem::path& url, const std::string& ext,
           double quality);

// `image` fitted into a transparent size × size canvas, proportions kept, centred.
platform::Image square(const platform::Image& image, int size);

}  // namespace qivo::images
