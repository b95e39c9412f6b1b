#pragma once

// Images as PDF pages: one piece for the one-image PDF and the combined PDF.

#include <filesystem>
#include <vector>

namespace qivo {

enum class ImagePdfStep {
    page,  // a page could not be made from a decoded image
    save,  // the document could not be written
};

struct ImagePdfFailure {
    ImagePdfStep step;
};

// Writes one page per input, in order, to `target`, never replacing a file there. Inputs are
// opened one at a time, each once. A JPEG shown as stored (not turned, not reduced) keeps its
// own bytes: smaller and without a second compression; other images are decoded with the
// image pipeline and stored losslessly. Throws the pipeline's Issue for an input that cannot be
// decoded and ImagePdfFailure for the other failures; nothing is left at `target` then.
void imagesToPdf(const std::vector<std::filesystem::path>& inputs,
                 const std::filesystem::path& target);

}  // namespace qivo
