#pragma once

// PDF writing (image pages) and reading (lock state, page geometry, rendering to bitmaps): the
// writer and the document as the media code makes them (platform/media.h), and what the bytes
// of a PDF or a JPEG tell without any library. Failures throw PlatformError with a whole
// sentence.
//
// Threads: a PdfWriter or PdfDocument is used by one thread at a time; different objects may be
// used on different threads at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/image.h"
#include "platform/input_file.h"

namespace qivo::platform {

// Pixel size of a page rendered for export. `width` and `height` are the page's box in points
// and `rotation` its rotation in degrees (any multiple of 90, negative allowed). The size is
// taken as displayed (exchanged for a quarter turn), scaled by min(8000 / longer side, 2.0),
// truncated, and never below 1. Empty when the box is not a finite, non-negative size.
struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};
std::optional<PixelSize> pdfRenderSize(double width, double height, int rotation);

// Whether readers can open the file without rebuilding it from a scan of every byte: it is
// small enough to scan at once, or it ends as a PDF must (a cross-reference offset in its last
// kilobyte that points at a cross-reference table or stream). Rebuilding a large damaged file
// takes minutes: more than two for 4 GiB of nothing behind a PDF header.
bool pdfOpensQuickly(const InputFile& file);

struct JpegInfo {
    int width = 0;
    int height = 0;
};
// Width and height of a baseline or progressive JPEG with one (grey) or three (colour)
// components and no Exif turn (orientation absent or 1): the kinds a PDF viewer shows as the
// picture is meant to look. Empty for anything else.
std::optional<JpegInfo> embeddableJpeg(const std::vector<std::uint8_t>& bytes);

// Writes a PDF page by page into a hidden temporary file beside its path and moves it there on
// finish(), never replacing an existing file (refused at once, and again on finish). A writer
// destroyed before finish() (or whose finish() failed) leaves nothing behind.
class PdfWriter {
public:
    virtual ~PdfWriter() = default;

    // A page of bitmap.width × bitmap.height points showing the bitmap pixel for point,
    // stored losslessly (deflate).
    virtual void addPage(const Bitmap& bitmap) = 0;
    // A page showing this JPEG file's own bytes, stored unchanged; its size in points is the
    // JPEG's size in pixels. Throws when embeddableJpeg() refuses the bytes.
    virtual void addJpegPage(const std::vector<std::uint8_t>& jpeg) = 0;

    virtual int pageCount() const = 0;
    // Completes the document and moves it into place. Throws when there are no pages, when
    // writing failed, or when the path already exists.
    virtual void finish() = 0;
};

struct PdfPage {
    double width = 0;  // points, the box the page is drawn from (its crop box within the media box)
    double height = 0;  // points
    int rotation = 0;   // 0, 90, 180 or 270, clockwise, as the page asks to be shown
};

class PdfDocument {
public:
    virtual ~PdfDocument() = default;

    // A second reader of the very file this one opened, for another thread. Throws like
    // opening it did.
    virtual std::unique_ptr<PdfDocument> another() const = 0;

    // Encrypted and not opened by the empty password. Nothing below works on a locked document.
    virtual bool isLocked() const = 0;
    virtual int pageCount() const = 0;
    virtual PdfPage page(int index) const = 0;
    // The page, upright (its rotation applied), scaled to exactly width × height pixels, on
    // opaque white. Throws std::bad_alloc when no bitmap of that size can be had.
    virtual Bitmap render(int index, int width, int height) const = 0;
    // The same picture as an opaque RGB image that owns the drawn pixels (no copy is made).
    virtual Image renderImage(int index, int width, int height) const = 0;
};

}  // namespace qivo::platform
