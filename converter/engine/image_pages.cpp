/*
 * Turns image files into PDF pages and writes them in order through one PDF writer. Each input is
 * opened once and decoded. A JPEG whose stored size matches the decoded size goes to the writer as
 * its own bytes; anything else goes in as a bitmap. A failure to create or finish the writer maps
 * to the save step of ImagePdfFailure, and a failure to add a page maps to the page step.
 */
#include "converter/engine/image_pages.h"

#include <memory>
#include <optional>

#include "converter/engine/image_pipeline.h"
#include "converter/engine/readable.h"
#include "core/helpers.h"
#include "platform/input_file.h"
#include "platform/media.h"

namespace qivo {
namespace {

// The file's bytes when it is a JPEG a PDF reader shows as stored, at `width` × `height`.
std::optional<std::vector<std::uint8_t>> passableJpeg(const platform::InputFile& file, int width,
                                                      int height) {
    // The size is checked before any read, so a very large file is never loaded whole and is
    // encoded from pixels instead.
    if (file.size() > largestPassedJpeg)
        return std::nullopt;
    const auto start = file.read(0, 3);
    // These bytes are the JPEG start-of-image marker FF D8 followed by the FF that opens the next
    // marker.
    if (start.size() != 3 || start[0] != 0xFF || start[1] != 0xD8 || start[2] != 0xFF)
        return std::nullopt;
    auto bytes = file.read(0, static_cast<std::size_t>(file.size()));
    const auto info = platform::embeddableJpeg(bytes);
    // A size that differs from the decoded image means the decoder turned or reduced the picture,
    // so the stored bytes would not show what was decoded.
    if (!info || info->width != width || info->height != height)
        return std::nullopt;
    return bytes;
}

void addPage(platform::PdfWriter& writer, const ImagePage& page,
             const std::filesystem::path& input) {
    try {
        if (!page.jpeg.empty()) {
            writer.addJpegPage(page.jpeg);
        } else {
            writer.addPage(page.bitmap);
        }
    } catch (const std::exception&) {
        // The failing input is kept in the failure, though the callers in this code read only the
        // step.
        throw ImagePdfFailure{ImagePdfStep::page, input};
    }
}

ImagePage decodedPage(const std::filesystem::path& input) {
    const platform::InputFile file = images::openFile(input);
    const platform::Image image = images::decode(file);
    ImagePage page;
    try {
        if (auto jpeg = passableJpeg(file, image.width(), image.height()))
            page.jpeg = std::move(*jpeg);
        else
            page.bitmap = image.toBitmap();
    } catch (const std::exception&) {
        // A damaged picture is said to be one; otherwise this is read below as a page that
        // cannot be made.
        if (!image.decodes())
            throw issue("Could not decode image.");
        page = {};
    }
    // An empty page is only an error here when the picture itself does not decode; otherwise it is
    // handed on.
    if (page.jpeg.empty() && page.bitmap.rgba.empty() && !image.decodes())
        throw issue("Could not decode image.");
    return page;
}

}  // namespace

ImagePage imagePage(const std::filesystem::path& input) {
    // A worker hands what this throws on as the page's sentence.
    return readable([&] { return decodedPage(input); }, "Could not decode image.");
}

void imagesToPdf(const std::vector<std::filesystem::path>& inputs,
                 const std::filesystem::path& target, const ImagePageSource& pageOf) {
    std::unique_ptr<platform::PdfWriter> writer;
    try {
        writer = platform::media().writePdf(target.native());
    } catch (const std::exception&) {
        throw ImagePdfFailure{ImagePdfStep::save, {}};
    }
    for (const auto& input : inputs)
        addPage(*writer, pageOf ? pageOf(input) : imagePage(input), input);
    try {
        writer->finish();
    } catch (const std::exception&) {
        throw ImagePdfFailure{ImagePdfStep::save, {}};
    }
}

}  // namespace qivo
