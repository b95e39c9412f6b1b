#pragma once

// Raster images for the converter: decoding through a shrink-on-load thumbnail, encoding by
// file extension, canvases, flattening and hand-over to plain bitmaps. The image library stays
// behind this header; an Image is a cheap, shareable handle to an immutable picture.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/input_file.h"

namespace qivo::platform {

class Image {
public:
    struct Impl;
    explicit Image(std::shared_ptr<Impl> impl);

    int width() const;
    int height() const;
    bool hasAlpha() const;
    // Whether every pixel can be made: a damaged file may be recognised and still fail when
    // its pixels are read. Reads the whole picture again; for failures, not for every use.
    bool decodes() const;

    // The pixels as 8-bit sRGB with straight alpha (opaque images get alpha 255); an empty
    // 0 × 0 bitmap when they cannot be produced.
    Bitmap toBitmap() const;
    // Throws std::invalid_argument when the pixel count does not match the size.
    static Image fromBitmap(const Bitmap& bitmap);
    // Takes the pixels over instead of copying them (a rendered page can be large).
    static Image fromBitmap(Bitmap&& bitmap);
    // An opaque picture over packed 8-bit RGB rows (3 × width bytes each) that it borrows:
    // `release` runs once the image and every image made from it are gone. Throws
    // std::invalid_argument for an empty size.
    static Image fromRgb(int width, int height, const std::uint8_t* rgb,
                         std::function<void()> release);

    const std::shared_ptr<Impl>& impl() const { return m_impl; }

private:
    std::shared_ptr<Impl> m_impl;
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

// The first frame of the file, stored orientation applied, shrunk while it is decoded so
// that its longer side is at most `maxSize`; never enlarged. Pixels are produced lazily,
// when the image is first encoded or converted.
// The file is read only through `file`'s descriptor; the path form opens it first (a file
// that cannot be opened, or is not a regular file, is unreadable).
// Loads the image library and its format modules now instead of at the first image: a process
// that forks a worker for each file does it once, for all of them.
void prepareImageLibrary();

DecodedImage decodeThumbnail(const InputFile& file, int maxSize);
DecodedImage decodeThumbnail(const std::string& path, int maxSize);

// Encoders are named by uniform type identifier: "public.png", "public.jpeg", "public.heic",
// "public.tiff", "com.compuserve.gif", "com.microsoft.bmp".

// Whether this build can really encode the type: the encoder exists and a tiny image goes
// through it (an encoder can be listed and still fail, e.g. HEIF without an HEVC encoder).
bool canEncode(const std::string& typeIdentifier);
// The known type identifiers that canEncode accepts, probed on every call.
std::vector<std::string> writableImageTypes();

// Encodes to a file, or to memory. `quality` (0…1) reaches the lossy encoders (JPEG, HEIC).
// Returns false (empty) when the encoder or the file fails, or when the written file does not
// read back as a picture of the image's size. The file is written beside `path` and moved
// there (replacing it) when complete, so a failure leaves nothing at `path`.
bool encodeFile(const Image& image, const std::string& path, const std::string& typeIdentifier,
                double quality);
std::optional<std::vector<std::uint8_t>> encodeMemory(const Image& image,
                                                      const std::string& typeIdentifier,
                                                      double quality);

// While one of these lives, the image library works on each picture with the calling thread
// alone: for callers that already keep every core busy with pictures of their own (PDF pages
// drawn on several threads), where the library's own helper threads only add memory and
// switching. Lifetimes may overlap; the library's setting comes back with the last one.
class OneThreadPerPicture {
public:
    OneThreadPerPicture();
    ~OneThreadPerPicture();
    OneThreadPerPicture(const OneThreadPerPicture&) = delete;
    OneThreadPerPicture& operator=(const OneThreadPerPicture&) = delete;
};

// The image composed onto opaque white; images without alpha come back unchanged.
// Empty when no such canvas can be made.
std::optional<Image> flattenOnWhite(const Image& image);

// A size × size transparent canvas with the image scaled (up or down) to fit, proportions
// kept, centred, with high-quality resampling. Empty when no such canvas can be made.
std::optional<Image> squareCanvas(const Image& image, int size);

}  // namespace qivo::platform
