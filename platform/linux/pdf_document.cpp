#include <fcntl.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/pdf.h"
#include "platform/system.h"

namespace qivo::platform {

PixelSize pdfRenderSize(double width, double height, int rotation) {
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0)
        throw std::invalid_argument("page sizes are finite and not negative");
    if (((rotation % 180) + 180) % 180 == 90)
        std::swap(width, height);
    const double longer = std::max(width, height);
    const double scale = longer > 0 ? std::min(8000.0 / longer, 2.0) : 2.0;
    auto pixels = [scale](double points) {
        const double value = std::trunc(points * scale);
        return value < 1 ? 1 : static_cast<int>(value);
    };
    return {pixels(width), pixels(height)};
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

}  // namespace

struct PdfDocument::State {
    std::string path;
    std::unique_ptr<poppler::document> document;

    void requireUnlocked() const {
        if (document->is_locked())
            throw PlatformError(EACCES, "The PDF \u201C" + path + "\u201D is locked.");
    }

    std::unique_ptr<poppler::page> page(int index) const {
        requireUnlocked();
        if (index < 0 || index >= document->pages())
            throw PlatformError(EINVAL, "The PDF \u201C" + path + "\u201D has no page " +
                                            std::to_string(index + 1) + ".");
        std::unique_ptr<poppler::page> result(document->create_page(index));
        if (!result)
            throw PlatformError(EIO, "Could not read page " + std::to_string(index + 1) +
                                         " of the PDF \u201C" + path + "\u201D.");
        return result;
    }
};

PdfDocument::PdfDocument(const std::string& path) : m_state(std::make_unique<State>()) {
    m_state->path = path;
    silenceOnce();
    // Poppler says only "no document"; ask the file system first for a precise reason.
    UniqueFd probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!probe)
        throw errorFor(errno, "Could not open the PDF", path);
    m_state->document.reset(poppler::document::load_from_file(path));
    if (!m_state->document)
        throw PlatformError(EINVAL, "The file \u201C" + path + "\u201D is not a readable PDF.");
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

Bitmap PdfDocument::render(int index, int width, int height) const {
    if (width <= 0 || height <= 0)
        throw PlatformError(EINVAL, "A page of the PDF \u201C" + m_state->path +
                                        "\u201D cannot be drawn at an empty size.");
    auto page = m_state->page(index);
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double shownWidth = std::abs(box.width());
    double shownHeight = std::abs(box.height());
    if (page->orientation() == poppler::page::landscape ||
        page->orientation() == poppler::page::seascape)
        std::swap(shownWidth, shownHeight);
    // Resolutions that map the shown page onto exactly width × height pixels; the renderer
    // applies the page's own rotation.
    const double xres = shownWidth > 0 ? 72.0 * width / shownWidth : 72.0;
    const double yres = shownHeight > 0 ? 72.0 * height / shownHeight : 72.0;

    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    poppler::image image = renderer.render_page(page.get(), xres, yres, 0, 0, width, height);
    if (!image.is_valid() || image.width() != width || image.height() != height ||
        image.format() != poppler::image::format_argb32)
        throw PlatformError(EIO, "Could not draw page " + std::to_string(index + 1) +
                                     " of the PDF \u201C" + m_state->path + "\u201D.");

    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rgba.resize(static_cast<size_t>(width) * height * 4);
    const char* data = image.const_data();
    const int stride = image.bytes_per_row();
    std::uint8_t* out = bitmap.rgba.data();
    for (int y = 0; y < height; ++y) {
        const char* row = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x, out += 4) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + x * 4, 4);  // premultiplied 0xAARRGGBB, native order
            std::uint32_t a = pixel >> 24;
            std::uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (a != 255 && a != 0) {
                r = std::min(255u, (r * 255 + a / 2) / a);
                g = std::min(255u, (g * 255 + a / 2) / a);
                b = std::min(255u, (b * 255 + a / 2) / a);
            }
            out[0] = static_cast<std::uint8_t>(r);
            out[1] = static_cast<std::uint8_t>(g);
            out[2] = static_cast<std::uint8_t>(b);
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    return bitmap;
}

}  // namespace qivo::platform
