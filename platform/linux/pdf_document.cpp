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

#include "platform/image.h"
#include "platform/input_file.h"
#include "platform/pdf.h"
#include "platform/system.h"

namespace qivo::platform {

std::optional<PixelSize> pdfRenderSize(double width, double height, int rotation) {
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0)
        return std::nullopt;
    if (((rotation % 180) + 180) % 180 == 90)
        std::swap(width, height);
    const double longer = std::max(width, height);
    const double scale = longer > 0 ? std::min(8000.0 / longer, 2.0) : 2.0;
    auto pixels = [scale](double points) {
        const double value = std::trunc(points * scale);
        return value < 1 ? 1 : static_cast<int>(value);
    };
    return PixelSize{pixels(width), pixels(height)};
}

namespace {

// Files up to this size are opened even when their end is damaged: rebuilding them by a scan
// takes a few seconds at most.
constexpr std::uint64_t largestRebuiltPdf = std::uint64_t{64} << 20;

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

bool isSpace(std::uint8_t c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}

// "xref" (a table) or "<number> <number> obj" (a cross-reference stream) at the start of
// `bytes`, after white space.
bool startsCrossReference(const std::vector<std::uint8_t>& bytes) {
    size_t i = 0;
    while (i < bytes.size() && isSpace(bytes[i]))
        ++i;
    if (bytes.size() - i >= 4 && std::memcmp(bytes.data() + i, "xref", 4) == 0)
        return true;
    for (int number = 0; number < 2; ++number) {
        const size_t start = i;
        while (i < bytes.size() && isDigit(bytes[i]))
            ++i;
        if (i == start || i == bytes.size() || bytes[i] != ' ')
            return false;
        while (i < bytes.size() && bytes[i] == ' ')
            ++i;
    }
    return bytes.size() - i >= 3 && std::memcmp(bytes.data() + i, "obj", 3) == 0;
}

}  // namespace

bool pdfOpensQuickly(const InputFile& file) {
    const std::uint64_t size = file.size();
    if (size <= largestRebuiltPdf)
        return true;
    try {
        const std::uint64_t tailStart = size - 1024;
        const auto tail = file.read(tailStart, 1024);
        const std::string text(tail.begin(), tail.end());
        const size_t keyword = text.rfind("startxref");
        if (keyword == std::string::npos)
            return false;
        size_t i = keyword + 9;
        while (i < text.size() && isSpace(static_cast<std::uint8_t>(text[i])))
            ++i;
        std::uint64_t offset = 0;
        const size_t digits = i;
        while (i < text.size() && isDigit(static_cast<std::uint8_t>(text[i])) && i - digits < 19)
            offset = offset * 10 + static_cast<std::uint64_t>(text[i++] - '0');
        if (i == digits || offset >= size)
            return false;
        return startsCrossReference(file.read(offset, 64));
    } catch (const PlatformError&) {
        return false;
    }
}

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

}  // namespace

struct PdfDocument::State {
    std::string path;
    // The file as it was opened; both readers load it through its held name, so a file
    // replaced on disk meanwhile is never the one drawn.
    std::optional<InputFile> file;
    std::string held;
    std::unique_ptr<poppler::document> document;
    std::unique_ptr<PageRenderer> renderer;

    // Draws the page into the renderer's surface, which holds it until the next page. Throws
    // std::bad_alloc when the renderer cannot have a surface of that size.
    SplashBitmap* draw(int index, int width, int height);

    void requireUnlocked() const {
        if (document->is_locked())
            throw PlatformError(EACCES, "The PDF " + quotedName(path) + " is locked.");
    }

    std::unique_ptr<poppler::page> page(int index) const {
        requireUnlocked();
        if (index < 0 || index >= document->pages())
            throw PlatformError(EINVAL, "The PDF " + quotedName(path) + " has no page " +
                                            std::to_string(index + 1) + ".");
        std::unique_ptr<poppler::page> result(document->create_page(index));
        if (!result)
            throw PlatformError(EIO, "Could not read page " + std::to_string(index + 1) +
                                         " of the PDF " + quotedName(path) + ".");
        return result;
    }
};

PdfDocument::PdfDocument(const std::string& path) : PdfDocument(InputFile(path)) {}

PdfDocument::PdfDocument(const InputFile& file) : m_state(std::make_unique<State>()) {
    m_state->path = file.path();
    silenceOnce();
    m_state->file = file;
    m_state->held = file.heldName();
    if (!pdfOpensQuickly(file))
        throw PlatformError(EINVAL, "The file " + quotedName(m_state->path) +
                                        " is damaged and too large to repair as a PDF.");
    m_state->document.reset(poppler::document::load_from_file(m_state->held));
    if (!m_state->document)
        throw PlatformError(EINVAL,
                            "The file " + quotedName(m_state->path) + " is not a readable PDF.");
}

PdfDocument PdfDocument::another() const {
    return PdfDocument(*m_state->file);
}

PdfDocument::~PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;

bool PdfDocument::isLocked() const {
    return m_state->document->is_locked();
}

int PdfDocument::pageCount() const {
    m_state->requireUnlocked();
    return m_state->document->pages();
}

PdfPage PdfDocument::page(int index) const {
    auto page = m_state->page(index);
    // The renderer draws the crop box (already clipped to the media box), so the size comes
    // from the same box.
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    return {std::abs(box.width()), std::abs(box.height()), degrees(page->orientation())};
}

SplashBitmap* PdfDocument::State::draw(int index, int width, int height) {
    if (width <= 0 || height <= 0)
        throw PlatformError(
            EINVAL, "A page of the PDF " + quotedName(path) + " cannot be drawn at an empty size.");
    const auto shown = page(index);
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
                                      " of the PDF " + quotedName(path) + ".");
    };

    if (!renderer)
        renderer = std::make_unique<PageRenderer>(held);
    if (!renderer->device || index >= renderer->document->getNumPages())
        throw failed();
    renderer->document->displayPageSlice(renderer->device.get(), index + 1, xres, yres, 0, false,
                                         true, false, 0, 0, width, height);
    SplashBitmap* drawn = renderer->device->getBitmap();
    // The renderer's own bitmap could not be allocated.
    if (drawn && !drawn->getDataPtr())
        throw std::bad_alloc();
    if (!drawn || drawn->getWidth() != width || drawn->getHeight() != height ||
        drawn->getMode() != splashModeRGB8 || drawn->getRowSize() != 3 * width)
        throw failed();
    return drawn;
}

Image PdfDocument::renderImage(int index, int width, int height) const {
    m_state->draw(index, width, height);
    // The image takes the drawn pixels over; the device makes itself a new surface next time.
    SplashBitmap* drawn = m_state->renderer->device->takeBitmap();
    return Image::fromRgb(width, height, drawn->getDataPtr(), [drawn] { delete drawn; });
}

Bitmap PdfDocument::render(int index, int width, int height) const {
    if (width <= 0 || height <= 0)
        throw PlatformError(EINVAL, "A page of the PDF " + quotedName(m_state->path) +
                                        " cannot be drawn at an empty size.");
    // Ours first: a size nothing can hold is known before anything is drawn.
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rgba.resize(static_cast<size_t>(width) * height * 4);
    const SplashBitmap* drawn = m_state->draw(index, width, height);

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

}  // namespace qivo::platform
