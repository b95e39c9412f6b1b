#pragma once

// Images as PDF pages: one piece for the one-image PDF and the combined PDF.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/bitmap.h"

namespace qivo {

enum class ImagePdfStep {
    page,  // a page could not be made from a decoded image
    save,  // the document could not be written
};

struct ImagePdfFailure {
    ImagePdfStep step;
    std::filesystem::path input;  // whose page could not be made
};

// JPEG files larger than this are re-encoded rather than read whole into memory; real photos
// within the decoding limit are far smaller.
inline constexpr std::uint64_t largestPassedJpeg = std::uint64_t{256} << 20;

// One image as it goes onto a page: a JPEG shown as stored (not turned, not reduced) keeps its
// own bytes, smaller and without a second compression; any other image is decoded with the
// image pipeline and stored losslessly.
struct ImagePage {
    std::vector<std::uint8_t> jpeg;  // when not empty, the page is these bytes
    platform::Bitmap bitmap;         // otherwise these pixels
};

// The page for `input`, opened once. Throws the pipeline's Issue when it cannot be decoded;
// every failure is one sentence (an Issue, or a PlatformError naming the item).
ImagePage imagePage(const std::filesystem::path& input);

using ImagePageSource = std::function<ImagePage(const std::filesystem::path&)>;

// Writes one page per input, in order, to `target`, never replacing a file there, taking each
// page from `pageOf` (imagePage when empty), one at a time. Throws what `pageOf` throws for an
// input and ImagePdfFailure for the other failures; nothing is left at `target` then.
void imagesToPdf(const std::vector<std::filesystem::path>& inputs,
                 const std::filesystem::path& target, const ImagePageSource& pageOf = {});

}  // namespace qivo
