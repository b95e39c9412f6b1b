#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/file_write.h"
#include "platform/pdf.h"
#include "platform/system.h"

namespace qivo::platform {
namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The orientation tag of an Exif segment (the bytes after the segment's length), or 1.
int exifOrientation(const std::uint8_t* data, size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const std::uint8_t* tiff = data + 6;
    const size_t length = size - 6;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    auto u16 = [&](size_t at) -> unsigned {
        return big ? (tiff[at] << 8) | tiff[at + 1] : tiff[at] | (tiff[at + 1] << 8);
    };
    auto u32 = [&](size_t at) -> size_t {
        return big ? (size_t{tiff[at]} << 24) | (tiff[at + 1] << 16) | (tiff[at + 2] << 8) |
                         tiff[at + 3]
                   : tiff[at] | (tiff[at + 1] << 8) | (tiff[at + 2] << 16) |
                         (size_t{tiff[at + 3]} << 24);
    };
    if (u16(2) != 42)
        return 1;
    const size_t ifd = u32(4);
    if (ifd + 2 > length)
        return 1;
    const unsigned count = u16(ifd);
    for (unsigned i = 0; i < count && ifd + 2 + (i + 1) * 12 <= length; ++i) {
        const size_t entry = ifd + 2 + i * 12;
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3)
            return static_cast<int>(u16(entry + 8));
    }
    return 1;
}

}  // namespace

std::optional<JpegInfo> embeddableJpeg(const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t* p = bytes.data();
    const size_t size = bytes.size();
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return std::nullopt;
    size_t i = 2;
    int orientation = 1;
    bool exifSeen = false;
    while (i + 4 <= size) {
        if (p[i] != 0xFF)
            return std::nullopt;
        std::uint8_t marker = p[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)  // end of image or start of scan before a frame
            return std::nullopt;
        const size_t length = be16(p + i + 2);
        if (length < 2 || i + 2 + length > size)
            return std::nullopt;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            // Baseline, extended and progressive Huffman frames only: lossless, hierarchical
            // and arithmetic-coded JPEGs are not shown by every PDF reader.
            if (marker > 0xC2 || length < 8)
                return std::nullopt;
            const std::uint8_t* frame = p + i + 4;
            const int precision = frame[0];
            const int height = be16(frame + 1);
            const int width = be16(frame + 3);
            const int components = frame[5];
            // PDF readers ignore Exif: a JPEG meant to be shown turned would come out unturned.
            if (precision != 8 || width == 0 || height == 0 ||
                (components != 1 && components != 3) || orientation != 1)
                return std::nullopt;
            return JpegInfo{width, height};
        }
        if (marker == 0xE1 && !exifSeen) {  // readers go by the first Exif segment
            exifSeen = std::memcmp(p + i + 4, "Exif", std::min<size_t>(4, length - 2)) == 0;
            orientation = exifOrientation(p + i + 4, length - 2);
        }
        i += 2 + length;
    }
    return std::nullopt;
}

struct PdfWriter::State {
    std::string path;
    std::optional<PendingFile> file;
    int writeError = 0;
    SurfacePtr pdf;
    int pages = 0;
    bool done = false;

    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* state = static_cast<State*>(closure);
        if (!writeAll(state->file->descriptor(), data, length)) {
            state->writeError = errno;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }

    PlatformError failure() const {
        if (writeError != 0)
            return errorFor(writeError, "Could not write the PDF", path);
        const char* reason =
            pdf ? cairo_status_to_string(cairo_surface_status(pdf.get())) : "no page was added";
        return PlatformError(EIO,
                             "Could not write the PDF " + quotedName(path) + ": " + reason + ".");
    }

    // Starts a page of the given size in points and draws `image` on it at one point per pixel.
    void drawPage(cairo_surface_t* image, int width, int height) {
        if (done)
            throw PlatformError(EINVAL, "The PDF " + quotedName(path) + " is already finished.");
        if (!pdf) {
            pdf.reset(cairo_pdf_surface_create_for_stream(&State::write, this, width, height));
        } else {
            cairo_pdf_surface_set_size(pdf.get(), width, height);
        }
        if (cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS)
            throw failure();
        ContextPtr cr(cairo_create(pdf.get()));
        cairo_set_source_surface(cr.get(), image, 0, 0);
        // One pixel per point: no resampling, and readers should not smooth it either.
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
        cairo_paint(cr.get());
        cairo_show_page(cr.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS || writeError != 0)
            throw failure();
        ++pages;
    }

    void discard() {
        pdf.reset();
        file.reset();
        done = true;
    }
};

PdfWriter::PdfWriter(std::string path) : m_state(std::make_unique<State>()) {
    m_state->path = std::move(path);
    m_state->file.emplace(m_state->path);
}

PdfWriter::~PdfWriter() {
    if (!m_state->done)
        m_state->discard();
}

int PdfWriter::pageCount() const {
    return m_state->pages;
}

void PdfWriter::addPage(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.rgba.size() != static_cast<size_t>(bitmap.width) * bitmap.height * 4)
        throw PlatformError(EINVAL, "Could not add a page to the PDF " + quotedName(m_state->path) +
                                        ": the picture is empty or malformed.");
    bool opaque = true;
    for (size_t i = 3; i < bitmap.rgba.size() && opaque; i += 4)
        opaque = bitmap.rgba[i] == 255;
    // Opaque pictures go in as RGB so that every pixel is kept exactly; cairo stores only
    // premultiplied alpha, so translucent pixels keep their colour to within rounding.
    SurfacePtr image(cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                bitmap.width, bitmap.height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
        throw PlatformError(ENOMEM, "Could not add a page to the PDF " + quotedName(m_state->path) +
                                        ": the picture is too large.");
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* src = bitmap.rgba.data() + static_cast<size_t>(y) * bitmap.width * 4;
        auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < bitmap.width; ++x, src += 4) {
            std::uint32_t a = src[3];
            std::uint32_t r = src[0], g = src[1], b = src[2];
            if (a != 255) {
                r = (r * a + 127) / 255;
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(image.get());
    m_state->drawPage(image.get(), bitmap.width, bitmap.height);
}

void PdfWriter::addJpegPage(const std::vector<std::uint8_t>& jpeg) {
    auto info = embeddableJpeg(jpeg);
    if (!info)
        throw PlatformError(EINVAL, "Could not add a page to the PDF " + quotedName(m_state->path) +
                                        ": the JPEG data cannot be embedded as it is.");
    // The surface's own pixels are never drawn: the PDF surface embeds the attached JPEG data.
    // Untouched zeroed pages cost no memory.
    SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, info->width, info->height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
        throw PlatformError(ENOMEM, "Could not add a page to the PDF " + quotedName(m_state->path) +
                                        ": the picture is too large.");
    auto* copy = new std::vector<std::uint8_t>(jpeg);
    cairo_status_t status = cairo_surface_set_mime_data(
        image.get(), CAIRO_MIME_TYPE_JPEG, copy->data(), copy->size(),
        [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, copy);
    if (status != CAIRO_STATUS_SUCCESS) {
        delete copy;
        throw PlatformError(ENOMEM, "Could not add a page to the PDF " + quotedName(m_state->path) +
                                        ": " + cairo_status_to_string(status) + ".");
    }
    m_state->drawPage(image.get(), info->width, info->height);
}

void PdfWriter::finish() {
    State& state = *m_state;
    if (state.done)
        throw PlatformError(EINVAL, "The PDF " + quotedName(state.path) + " is already finished.");
    if (!state.pdf) {
        PlatformError error = state.failure();
        state.discard();
        throw error;
    }
    cairo_surface_finish(state.pdf.get());
    if (cairo_surface_status(state.pdf.get()) != CAIRO_STATUS_SUCCESS || state.writeError != 0) {
        PlatformError error = state.failure();
        state.discard();
        throw error;
    }
    state.pdf.reset();
    try {
        state.file->commit();
    } catch (const PlatformError&) {
        state.discard();
        throw;
    }
    state.file.reset();
    state.done = true;
}

}  // namespace qivo::platform
