#include <GlobalParams.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "platform/linux/linux_media.h"
#include "platform/system.h"

namespace qivo::platform {

namespace {

// Rotation as poppler reports it, clockwise in degrees.
int degrees(poppler::page::orientation_enum orientation) {
    switch (orientation) {
        case poppler::page::landscape:
            return 90;
        case poppler::page::upside_down:
            return 180;
        case poppler::page::seascape:
            return 270;
        default:
            return 0;
    }
}

// The program keeps no log: poppler's complaints about damaged files stay quiet.
void silenceOnce() {
    static std::once_flag once;
    std::call_once(
        once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Poppler's own error channel, quiet like the one above.
void ignorePopplerError(ErrorCategory, Goffset, const char*) {}

// Draws pages of one document with a single Splash device, so fonts are loaded and glyphs
// rasterised once for the whole document rather than once per page. Opened only when the
// first page is drawn, which never happens for a locked document.
struct PageRenderer {
    // Holds poppler's shared settings for as long as the document and device exist
    // (reference-counted together with poppler-cpp's own holder).
    GlobalParamsIniter params{ignorePopplerError};
    std::unique_ptr<PDFDoc> document;
    std::unique_ptr<SplashOutputDev> device;

    explicit PageRenderer(const std::string& path) {
        document = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
        if (!document->isOk())
            return;
        SplashColor white = {255, 255, 255};
        // Opaque RGB on white paper: what the page shows, with nothing to un-premultiply; rows
        // packed without padding, so the pixels can go to the encoder as they are.
        device = std::make_unique<SplashOutputDev>(splashModeRGB8, 1, false, white);
        device->setFontAntialias(true);
        device->setVectorAntialias(true);
        device->setFreeTypeHinting(false, false);
        device->startDoc(document.get());
    }
};

// One reader of a PDF file.
class PopplerDocument final : public PdfDocument {
public:
    explicit PopplerDocument(const InputFile& file) : m_path(file.path()) {
        silenceOnce();
        m_file = file;
        m_held = file.heldName();
        if (!pdfOpensQuickly(file))
            throw PlatformError(EINVAL, "The file " + quotedName(m_path) +
                                            " is damaged and too large to repair as a PDF.");
        m_document.reset(poppler::document::load_from_file(m_held));
        if (!m_document)
            throw PlatformError(EINVAL,
                                "The file " + quotedName(m_path) + " is not a readable PDF.");
    }

    std::unique_ptr<PdfDocument> another() const override {
        return std::make_unique<PopplerDocument>(*m_file);
    }

    bool isLocked() const override { return m_document->is_locked(); }

    int pageCount() const override {
        requireUnlocked();
        return m_document->pages();
    }

    PdfPage page(int index) const override {
        auto page = popplerPage(index);
        // The renderer draws the crop box (already clipped to the media box), so the size comes
        // from the same box.
        const poppler::rectf box = page->page_rect(poppler::crop_box);
        return {std::abs(box.width()), std::abs(box.height()), degrees(page->orientation())};
    }

    Bitmap render(int index, int width, int height) const override;
    Image renderImage(int index, int width, int height) const override;

private:
    // Draws the page into the renderer's surface, which holds it until the next page. Throws
    // std::bad_alloc when the renderer cannot have a surface of that size.
    SplashBitmap* draw(int index, int width, int height) const;

    void requireUnlocked() const {
        if (m_document->is_locked())
            throw PlatformError(EACCES, "The PDF " + quotedName(m_path) + " is locked.");
    }

    std::unique_ptr<poppler::page> popplerPage(int index) const {
        requireUnlocked();
        if (index < 0 || index >= m_document->pages())
            throw PlatformError(EINVAL, "The PDF " + quotedName(m_path) + " has no page " +
                                            std::to_string(index + 1) + ".");
        std::unique_ptr<poppler::page> result(m_document->create_page(index));
        if (!result)
            throw PlatformError(EIO, "Could not read page " + std::to_string(index + 1) +
                                         " of the PDF " + quotedName(m_path) + ".");
        return result;
    }

    std::string m_path;
    // The file as it was opened; both readers load it through its held name, so a file
    // replaced on disk meanwhile is never the one drawn.
    std::optional<InputFile> m_file;
    std::string m_held;
    std::unique_ptr<poppler::document> m_document;
    // Made on the first page drawn.
    mutable std::unique_ptr<PageRenderer> m_renderer;
};

SplashBitmap* PopplerDocument::draw(int index, int width, int height) const {
    if (width <= 0 || height <= 0)
        throw PlatformError(EINVAL, "A page of the PDF " + quotedName(m_path) +
                                        " cannot be drawn at an empty size.");
    const auto shown = popplerPage(index);
    const poppler::rectf box = shown->page_rect(poppler::crop_box);
    double shownWidth = std::abs(box.width());
    double shownHeight = std::abs(box.height());
    if (shown->orientation() == poppler::page::landscape ||
        shown->orientation() == poppler::page::seascape)
        std::swap(shownWidth, shownHeight);
    // Resolutions that map the shown page onto exactly width × height pixels; the renderer
    // applies the page's own rotation.
    const double xres = shownWidth > 0 ? 72.0 * width / shownWidth : 72.0;
    const double yres = shownHeight > 0 ? 72.0 * height / shownHeight : 72.0;
    auto failed = [&] {
        return PlatformError(EIO, "Could not draw page " + std::to_string(index + 1) +
                                      " of the PDF " + quotedName(m_path) + ".");
    };

    if (!m_renderer)
        m_renderer = std::make_unique<PageRenderer>(m_held);
    if (!m_renderer->device || index >= m_renderer->document->getNumPages())
        throw failed();
    m_renderer->document->displayPageSlice(m_renderer->device.get(), index + 1, xres, yres, 0,
                                           false, true, false, 0, 0, width, height);
    SplashBitmap* drawn = m_renderer->device->getBitmap();
    // The renderer's own bitmap could not be allocated.
    if (drawn && !drawn->getDataPtr())
        throw std::bad_alloc();
    if (!drawn || drawn->getWidth() != width || drawn->getHeight() != height ||
        drawn->getMode() != splashModeRGB8 || drawn->getRowSize() != 3 * width)
        throw failed();
    return drawn;
}

Image PopplerDocument::renderImage(int index, int width, int height) const {
    draw(index, width, height);
    // The image takes the drawn pixels over; the device makes itself a new surface next time.
    SplashBitmap* drawn = m_renderer->device->takeBitmap();
    return rgbImage(width, height, drawn->getDataPtr(), [drawn] { delete drawn; });
}

Bitmap PopplerDocument::render(int index, int width, int height) const {
    if (width <= 0 || height <= 0)
        throw PlatformError(EINVAL, "A page of the PDF " + quotedName(m_path) +
                                        " cannot be drawn at an empty size.");
    // Ours first: a size nothing can hold is known before anything is drawn.
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rgba.resize(static_cast<size_t>(width) * height * 4);
    const SplashBitmap* drawn = draw(index, width, height);

    const std::uint8_t* data = drawn->getDataPtr();
    const size_t stride = drawn->getRowSize();
    std::uint8_t* out = bitmap.rgba.data();
    // RGB to opaque RGBA a whole pixel at a time: one 32-bit store per pixel is about twice as
    // fast as four byte stores.
    constexpr bool little = std::endian::native == std::endian::little;
    constexpr int r = little ? 0 : 24, g = little ? 8 : 16, b = little ? 16 : 8,
                  a = little ? 24 : 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = data + y * stride;
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            const std::uint32_t pixel = std::uint32_t{in[0]} << r | std::uint32_t{in[1]} << g |
                                        std::uint32_t{in[2]} << b | std::uint32_t{255} << a;
            std::memcpy(out, &pixel, 4);
        }
    }
    return bitmap;
}

}  // namespace

std::unique_ptr<PdfDocument> LinuxMedia::openPdf(const InputFile& file) {
    return std::make_unique<PopplerDocument>(file);
}

std::unique_ptr<PdfDocument> LinuxMedia::openPdf(const std::string& path) {
    return openPdf(InputFile(path));
}

}  // namespace qivo::platform
