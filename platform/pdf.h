#pragma once

// PDF writing (image pages) and reading (lock state, page geometry, rendering to bitmaps).
// The PDF libraries stay behind this header. Failures throw PlatformError with a whole sentence.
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

// Writes a PDF page by page into a hidden temporary file beside `path` and moves it to `path`
// on finish(), never replacing an existing file (refused at once, and again on finish). A
// writer destroyed before finish() (or whose finish() failed) leaves nothing behind.
class PdfWriter {
public:
    explicit PdfWriter(std::string path);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // A page of bitmap.width × bitmap.height points showing the bitmap pixel for point,
    // stored losslessly (deflate).
    void addPage(const Bitmap& bitmap);
    // A page showing this JPEG file's own bytes, stored unchanged; its size in points is the
    // JPEG's size in pixels. Throws when embeddableJpeg() refuses the bytes.
    void addJpegPage(const std::vector<std::uint8_t>& jpeg);

    int pageCount() const;
    // Completes the document and moves it into place. Throws when there are no pages, when
    // writing failed, or when `path` already exists.
    void finish();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

struct PdfPage {
    double width = 0;  // points, the box the page is drawn from (its crop box within the media box)
    double height = 0;  // points
    int rotation = 0;   // 0, 90, 180 or 270, clockwise, as the page asks to be shown
};

class PdfDocument {
public:
    // Throws when the file cannot be read or is not a PDF. The file is opened once (see
    // InputFile) and read only through that descriptor.
    explicit PdfDocument(const std::string& path);
    explicit PdfDocument(const InputFile& file);
    // A second reader of the very file this one opened, for another thread. Throws like the
    // constructor.
    PdfDocument another() const;
    ~PdfDocument();
    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;

    // Encrypted and not opened by the empty password. Nothing below works on a locked document.
    bool isLocked() const;
    int pageCount() const;
    PdfPage page(int index) const;
    // The page, upright (its rotation applied), scaled to exactly width × height pixels, on
    // opaque white. Throws std::bad_alloc when no bitmap of that size can be had.
    Bitmap render(int index, int width, int height) const;
    // The same picture as an opaque RGB image that owns the drawn pixels (no copy is made).
    Image renderImage(int index, int width, int height) const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace qivo::platform
