#pragma once

// A plain in-memory picture that platform services hand to each other (a rendered PDF page
// to the image encoder, decoded pixels to the PDF writer) without exposing their libraries.

#include <cstdint>
#include <vector>

namespace qivo::platform {

// 8-bit RGBA, straight (not premultiplied) alpha, rows packed top to bottom (stride = 4 × width).
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

}  // namespace qivo::platform
