#include "converter/engine/image_pipeline.h"

#include <optional>

#include "converter/engine/formats.h"
#include "core/helpers.h"
#include "platform/media.h"

namespace qivo::images {

namespace {

// Fails with `message` for a step on `image` that went wrong, or with "Could not decode
// image." when the picture itself cannot be read whole: a damaged input is said to be one, not
// blamed on the step that first read its pixels.
[[noreturn]] void failedWith(const platform::Image& image, const std::string& message) {
    if (!image.decodes())
        throw issue("Could not decode image.");
    throw issue(message);
}

}  // namespace

platform::InputFile openFile(const std::filesystem::path& url) {
    try {
        return platform::InputFile(url.native());
    } catch (const platform::PlatformError&) {
        throw issue("Cannot read this image. Use a supported image file.");
    }
}

platform::Image decode(const std::filesystem::path& url, int max) {
    return decode(openFile(url), max);
}

platform::Image decode(const platform::InputFile& file, int max) {
    auto decoded = platform::media().decodeThumbnail(file, max);
    switch (decoded.status) {
        case platform::DecodeStatus::decoded:
            return *decoded.image;
        case platform::DecodeStatus::unreadable:
            throw issue("Cannot read this image. Use a supported image file.");
        case platform::DecodeStatus::tooLarge:
            throw issue("This image is too large to convert.");
        case platform::DecodeStatus::undecodable:
            break;
    }
    throw issue("Could not decode image.");
}

void write(const platform::Image& image, const std::filesystem::path& url, const std::string& ext,
           double quality) {
    const auto& types = formats::imageTypes();
    const auto type = types.find(ext);
    if (type == types.end() || !platform::media().canEncode(type->second))
        throw issue("This output format is unavailable on this Mac.");

    std::optional<platform::Image> encoded = image;
    if (ext == "jpg" || ext == "bmp") {
        encoded = platform::media().flattenOnWhite(image);
        if (!encoded)
            failedWith(image, "Image too large.");
    }
    if (!platform::media().encodeFile(*encoded, url.string(), type->second, quality))
        failedWith(image, "Could not write image.");
}

platform::Image square(const platform::Image& image, int size) {
    auto canvas = platform::media().squareCanvas(image, size);
    if (!canvas)
        failedWith(image, "Could not create icon.");
    return *canvas;
}

}  // namespace qivo::images
