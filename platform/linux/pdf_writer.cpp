/*
 * Collects pages into a PDF that cairo streams straight into a pending file, and makes that file
 * real only when the whole document is finished. Each page is one picture drawn at one point per
 * pixel: addPage converts an RGBA bitmap into a cairo image, while addJpegPage first checks the
 * bytes with embeddableJpeg and attaches them so that the JPEG itself is embedded. Both go through
 * drawPage, which creates the PDF surface on the first page and writes its bytes through the
 * static write callback. finish must come last: after it, or after any failure in it, the writer
 * is done and refuses more pages.
 */
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/file_write.h"
#include "platform/linux/linux_media.h"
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

class CairoPdfWriter final : public PdfWriter {
public:
    explicit CairoPdfWriter(std::string path) : m_path(std::move(path)) { m_file.emplace(m_path); }

    // A writer dropped without a successful finish discards its output: the pending file is
    // released without commit.
    ~CairoPdfWriter() override {
        if (!m_done)
            discard();
    }

    void addPage(const Bitmap& bitmap) override;
    void addJpegPage(const std::vector<std::uint8_t>& jpeg) override;
    int pageCount() const override { return m_pages; }
    void finish() override;

private:
    // Cairo calls this with the PDF's bytes as it produces them; a failed write keeps errno so
    // that failure() can report the system's reason rather than cairo's generic write error.
    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* writer = static_cast<CairoPdfWriter*>(closure);
        if (!writeAll(writer->m_file->descriptor(), data, length)) {
            writer->m_writeError = errno;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }

    // A recorded write error wins; otherwise the reason is the surface's cairo status, or that no
    // surface exists because no page was ever added.
    PlatformError failure() const {
        if (m_writeError != 0)
            return errorFor(m_writeError, "Could not write the PDF", m_path);
        const char* reason =
            m_pdf ? cairo_status_to_string(cairo_surface_status(m_pdf.get())) : "no page was added";
        return PlatformError(EIO,
                             "Could not write the PDF " + quotedName(m_path) + ": " + reason + ".");
    }

    // Starts a page of the given size in points and draws `image` on it at one point per pixel.
    void drawPage(cairo_surface_t* image, int width, int height) {
        if (m_done)
            throw PlatformError(EINVAL, "The PDF " + quotedName(m_path) + " is already finished.");
        // The surface is created only now because its first page size must be known; each later
        // page only resizes it before anything is drawn on it.
        if (!m_pdf) {
            m_pdf.reset(
                cairo_pdf_surface_create_for_stream(&CairoPdfWriter::write, this, width, height));
        } else {
            cairo_pdf_surface_set_size(m_pdf.get(), width, height);
        }
        if (cairo_surface_status(m_pdf.get()) != CAIRO_STATUS_SUCCESS)
            throw failure();
        ContextPtr cr(cairo_create(m_pdf.get()));
        cairo_set_source_surface(cr.get(), image, 0, 0);
        // One pixel per point: no resampling, and readers should not smooth it either.
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
        cairo_paint(cr.get());
        cairo_show_page(cr.get());
        // A write error recorded by the callback fails the page even when the context itself
        // reports success.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS || m_writeError != 0)
            throw failure();
        ++m_pages;
    }

    // The surface goes before the file because destroying an unfinished surface can still call
    // write, which needs m_file.
    void discard() {
        m_pdf.reset();
        m_file.reset();
        m_done = true;
    }

    std::string m_path;
    std::optional<PendingFile> m_file;
    int m_writeError = 0;
    SurfacePtr m_pdf;
    int m_pages = 0;
    bool m_done = false;
};

void CairoPdfWriter::addPage(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.rgba.size() != static_cast<size_t>(bitmap.width) * bitmap.height * 4)
        throw PlatformError(EINVAL, "Could not add a page to the PDF " + quotedName(m_path) +
                                        ": the picture is empty or malformed.");
    // The scan stops at the first alpha below 255; a single translucent pixel is enough to choose
    // ARGB32.
    bool opaque = true;
    for (size_t i = 3; i < bitmap.rgba.size() && opaque; i += 4)
        opaque = bitmap.rgba[i] == 255;
    // Opaque pictures go in as RGB so that every pixel is kept exactly; cairo stores only
    // premultiplied alpha, so translucent pixels keep their colour to within rounding.
    SurfacePtr image(cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                bitmap.width, bitmap.height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
        throw PlatformError(ENOMEM, "Could not add a page to the PDF " + quotedName(m_path) +
                                        ": the picture is too large.");
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* src = bitmap.rgba.data() + static_cast<size_t>(y) * bitmap.width * 4;
        auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < bitmap.width; ++x, src += 4) {
            std::uint32_t a = src[3];
            std::uint32_t r = src[0], g = src[1], b = src[2];
            // Cairo expects each colour multiplied by alpha, rounded to the nearest value: r = 200
            // at a = 128 gives (25600 + 127) / 255 = 100.
            if (a != 255) {
                r = (r * a + 127) / 255;
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            // The word is native-endian with alpha in the top byte, which is the layout cairo uses
            // for both formats; RGB24 ignores that top byte.
            dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // Cairo has to be told that its pixels were written directly, or it may keep using an older
    // state of them.
    cairo_surface_mark_dirty(image.get());
    drawPage(image.get(), bitmap.width, bitmap.height);
}

void CairoPdfWriter::addJpegPage(const std::vector<std::uint8_t>& jpeg) {
    auto info = embeddableJpeg(jpeg);
    if (!info)
        throw PlatformError(EINVAL, "Could not add a page to the PDF " + quotedName(m_path) +
                                        ": the JPEG data cannot be embedded as it is.");
    // The surface's own pixels are never drawn: the PDF surface embeds the attached JPEG data.
    // Untouched zeroed pages cost no memory.
    SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, info->width, info->height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
        throw PlatformError(ENOMEM, "Could not add a page to the PDF " + quotedName(m_path) +
                                        ": the picture is too large.");
    // The copy must outlive this call because cairo keeps the pointer; the destroy callback
    // deletes it once cairo releases the data.
    auto* copy = new std::vector<std::uint8_t>(jpeg);
    cairo_status_t status = cairo_surface_set_mime_data(
        image.get(), CAIRO_MIME_TYPE_JPEG, copy->data(), copy->size(),
        [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, copy);
    if (status != CAIRO_STATUS_SUCCESS) {
        delete copy;
        throw PlatformError(ENOMEM, "Could not add a page to the PDF " + quotedName(m_path) + ": " +
                                        cairo_status_to_string(status) + ".");
    }
    drawPage(image.get(), info->width, info->height);
}

// The order matters: the surface is finished so that the last PDF bytes reach the file, its status
// and any write error are checked, and only then is the file committed. Any failure discards the
// output and marks the writer done, so the destructor does not discard it again.
void CairoPdfWriter::finish() {
    if (m_done)
        throw PlatformError(EINVAL, "The PDF " + quotedName(m_path) + " is already finished.");
    if (!m_pdf) {
        PlatformError error = failure();
        discard();
        throw error;
    }
    cairo_surface_finish(m_pdf.get());
    if (cairo_surface_status(m_pdf.get()) != CAIRO_STATUS_SUCCESS || m_writeError != 0) {
        PlatformError error = failure();
        discard();
        throw error;
    }
    m_pdf.reset();
    try {
        m_file->commit();
    } catch (const PlatformError&) {
        discard();
        throw;
    }
    m_file.reset();
    m_done = true;
}

}  // namespace

std::unique_ptr<PdfWriter> LinuxMedia::writePdf(const std::string& path) {
    return std::make_unique<CairoPdfWriter>(path);
}

}  // namespace qivo::platform
