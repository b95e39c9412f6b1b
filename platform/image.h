#pragma once

// Raster pictures as the converter hands them around: an Image is a cheap, shareable handle to
// an immutable picture that only the media code makes and works on (platform/media.h).

#include <memory>
#include <optional>

#include "platform/bitmap.h"

namespace qivo::platform {

class Image {
public:
    // The picture as the image library holds it.
    class Picture {
    public:
        virtual ~Picture() = default;
        virtual int width() const = 0;
        virtual int height() const = 0;
        virtual bool hasAlpha() const = 0;
        virtual bool decodes() const = 0;
        virtual Bitmap toBitmap() const = 0;
    };

    explicit Image(std::shared_ptr<Picture> picture) : m_picture(std::move(picture)) {}

    int width() const { return m_picture->width(); }
    int height() const { return m_picture->height(); }
    bool hasAlpha() const { return m_picture->hasAlpha(); }
    // Whether every pixel can be made: a damaged file may be recognised and still fail when
    // its pixels are read. Reads the whole picture again; for failures, not for every use.
    bool decodes() const { return m_picture->decodes(); }
    // The pixels as 8-bit sRGB with straight alpha (opaque images get alpha 255); an empty
    // 0 × 0 bitmap when they cannot be produced.
    Bitmap toBitmap() const { return m_picture->toBitmap(); }

    const std::shared_ptr<Picture>& picture() const { return m_picture; }

private:
    std::shared_ptr<Picture> m_picture;
};

enum class DecodeStatus {
    decoded,
    unreadable,   // missing, unreadable, or not a file any decoder recognises
    undecodable,  // recognised, but no picture could be made from it
    tooLarge,     // declares more pixels than a picture may have to be decoded
};

struct DecodedImage {
    DecodeStatus status = DecodeStatus::unreadable;
    std::optional<Image> image;
};

}  // namespace qivo::platform
