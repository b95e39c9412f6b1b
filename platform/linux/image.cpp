#include "platform/linux/linux_media.h"

#include <vips/vips8>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/file_write.h"
#include "platform/input_file.h"
#include "platform/linux/icon_entries.h"
#include "platform/pdf.h"
#include "platform/system.h"

namespace qivo::platform {

using vips::VError;
using vips::VImage;

namespace {

void initialiseVips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("qivo") != 0) {
            vips_error_clear();
            throw std::runtime_error("Could not start the image library.");
        }
        // No operation cache: each file is read once, and inputs are named by descriptor
        // numbers that later files reuse (see InputFile), so nothing kept by name is worth
        // keeping. Measured on a 6000 × 4000 photo, time and memory are the same either way.
        vips_cache_set_max(0);
    });
}

// Drops the message vips kept for a failure we answer ourselves.
void forgetError() {
    vips_error_clear();
}

// 8-bit sRGB or grey, the forms every encoder and canvas below expects.
VImage eightBit(VImage in) {
    const auto interpretation = in.interpretation();
    const bool plain =
        interpretation == VIPS_INTERPRETATION_sRGB || interpretation == VIPS_INTERPRETATION_B_W;
    if (!plain || in.format() != VIPS_FORMAT_UCHAR) {
        in = in.colourspace(VIPS_INTERPRETATION_sRGB);
        if (in.format() != VIPS_FORMAT_UCHAR)
            in = in.cast(VIPS_FORMAT_UCHAR);
    }
    return in;
}

// 8-bit sRGB with an alpha band.
VImage rgba(VImage in) {
    in = eightBit(in);
    if (in.interpretation() != VIPS_INTERPRETATION_sRGB)
        in = in.colourspace(VIPS_INTERPRETATION_sRGB);
    if (!in.has_alpha())
        in = in.bandjoin_const({255});
    return in;
}

struct Blob {
    VipsBlob* blob = nullptr;
    ~Blob() {
        if (blob)
            vips_area_unref(reinterpret_cast<VipsArea*>(blob));
    }
    std::vector<std::uint8_t> bytes() const {
        size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        const auto* begin = static_cast<const std::uint8_t*>(data);
        return {begin, begin + length};
    }
};

enum class Encoder { png, jpeg, heif, tiff, gif, bmp, none };

struct Known {
    const char* typeIdentifier;
    Encoder encoder;
};

constexpr Known knownTypes[] = {
    {"public.png", Encoder::png},         {"public.jpeg", Encoder::jpeg},
    {"public.heic", Encoder::heif},       {"public.tiff", Encoder::tiff},
    {"com.compuserve.gif", Encoder::gif}, {"com.microsoft.bmp", Encoder::bmp},
};

Encoder encoderFor(const std::string& typeIdentifier) {
    for (const auto& known : knownTypes) {
        if (typeIdentifier == known.typeIdentifier)
            return known.encoder;
    }
    return Encoder::none;
}

int lossyQ(double quality) {
    if (!std::isfinite(quality))
        quality = 1.0;
    return std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
}

// Writes to `target` when given, otherwise to a memory blob.
void encode(const VImage& in, Encoder encoder, double quality, const vips::VTarget* target,
            Blob& blob) {
    switch (encoder) {
        case Encoder::png:
            target ? in.pngsave_target(*target) : void(blob.blob = in.pngsave_buffer());
            return;
        case Encoder::jpeg: {
            auto options = [&] { return VImage::option()->set("Q", lossyQ(quality)); };
            target ? in.jpegsave_target(*target, options())
                   : void(blob.blob = in.jpegsave_buffer(options()));
            return;
        }
        case Encoder::heif: {
            auto options = [&] {
                return VImage::option()
                    ->set("Q", lossyQ(quality))
                    ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC);
            };
            target ? in.heifsave_target(*target, options())
                   : void(blob.blob = in.heifsave_buffer(options()));
            return;
        }
        case Encoder::tiff:
            target ? in.tiffsave_target(*target) : void(blob.blob = in.tiffsave_buffer());
            return;
        case Encoder::gif:
            target ? in.gifsave_target(*target) : void(blob.blob = in.gifsave_buffer());
            return;
        case Encoder::bmp: {
            // ImageMagick has no target writer; it never gets a file name either, since it reads
            // patterns such as "%d" in one.
            blob.blob = in.magicksave_buffer(VImage::option()->set("format", "bmp"));
            if (target) {
                size_t length = 0;
                const void* data = vips_blob_get(blob.blob, &length);
                if (vips_target_write(target->get_target(), data, length) != 0)
                    throw VError();
            }
            return;
        }
        case Encoder::none:
            break;
    }
    throw VError("no encoder");
}

// The metadata of a memory copy made its own. A copy shares its source's metadata, and the
// HEIF loader of this libvips hands out Exif, XMP and colour profiles that live only as long
// as the loader, which goes with the pipeline the copy leaves behind.
void ownMetadata(VImage& image) {
    VipsImage* raw = image.get_image();
    char** names = vips_image_get_fields(raw);
    for (char** name = names; *name; ++name) {
        const void* data = nullptr;
        size_t length = 0;
        if (vips_image_get_typeof(raw, *name) == VIPS_TYPE_BLOB &&
            vips_image_get_blob(raw, *name, &data, &length) == 0)
            vips_image_set_blob_copy(raw, *name, data, length);
    }
    g_strfreev(names);
}

}  // namespace

void LinuxMedia::prepareImageLibrary() {
    initialiseVips();
    // Every operation's class is built on its first use: build them all now. Nothing runs, so
    // no thread is started.
    vips_class_map_all(
        g_type_from_name("VipsOperation"), [](VipsObjectClass*, void*) -> void* { return nullptr; },
        nullptr);
}

namespace {

// A decoded picture is a recipe until it is needed twice: thumbnails are read top to bottom
// once (that is what keeps a big photo out of memory), so a second use rebuilds the pipeline
// from its source, and uses that need random access keep one copy in memory.
class VipsPicture final : public Image::Picture {
public:
    VipsPicture(VImage first, std::function<VImage()> make)
        : m_width(first.width()),
          m_height(first.height()),
          m_alpha(first.has_alpha()),
          m_first(std::move(first)),
          m_make(std::move(make)) {}

    explicit VipsPicture(VImage inMemory)
        : m_width(inMemory.width()),
          m_height(inMemory.height()),
          m_alpha(inMemory.has_alpha()),
          m_memory(std::move(inMemory)) {}

    // The picture behind an image; every image is made here.
    static std::shared_ptr<VipsPicture> of(const Image& image) {
        return std::static_pointer_cast<VipsPicture>(image.picture());
    }

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    bool hasAlpha() const override { return m_alpha; }

    // A pipeline that yields the pixels; with `keep`, one held in memory for further uses.
    VImage take(bool keep) const {
        std::lock_guard lock(m_mutex);
        if (m_memory)
            return *m_memory;
        VImage source = m_first ? *m_first : m_make();
        m_first.reset();
        if (!keep)
            return source;
        m_memory = source.copy_memory();
        ownMetadata(*m_memory);
        m_make = nullptr;
        return *m_memory;
    }

    // Whether every pixel can be made, read from a fresh pipeline: a damaged file may fail
    // only when its pixels are needed, inside an encoder or a canvas.
    bool decodes() const override {
        std::function<VImage()> make;
        {
            std::lock_guard lock(m_mutex);
            if (m_memory || !m_make)
                return true;
            make = m_make;
        }
        try {
            // A streaming sink: every pixel is made, none is kept.
            (void)make().avg();
            return true;
        } catch (const VError&) {
            forgetError();
            return false;
        }
    }

    Bitmap toBitmap() const override;

private:
    const int m_width;
    const int m_height;
    const bool m_alpha;
    mutable std::mutex m_mutex;
    // Filled and emptied as the picture is used: what it shows never changes.
    mutable std::optional<VImage> m_first;
    mutable std::optional<VImage> m_memory;
    mutable std::function<VImage()> m_make;
};

Bitmap VipsPicture::toBitmap() const {
    try {
        VImage pixels = rgba(take(false));
        Bitmap bitmap{pixels.width(), pixels.height(), {}};
        bitmap.rgba.resize(static_cast<size_t>(bitmap.width) * bitmap.height * 4);
        // Rendered straight into the bitmap's buffer: a big picture is held once, not twice.
        VipsImage* target =
            vips_image_new_from_memory(bitmap.rgba.data(), bitmap.rgba.size(), bitmap.width,
                                       bitmap.height, 4, VIPS_FORMAT_UCHAR);
        if (!target)
            throw VError();
        const int failed = vips_image_write(pixels.get_image(), target);
        g_object_unref(target);
        if (failed)
            throw VError();
        return bitmap;
    } catch (const VError&) {
        forgetError();
        return {};
    }
}

void checkBitmap(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.rgba.size() != static_cast<size_t>(bitmap.width) * bitmap.height * 4)
        throw std::invalid_argument("A bitmap's pixel count does not match its size.");
}

// Every alpha value 255: the picture has no transparency to keep.
bool opaque(const Bitmap& bitmap) {
    for (size_t i = 3; i < bitmap.rgba.size(); i += 4) {
        if (bitmap.rgba[i] != 255)
            return false;
    }
    return true;
}

// An opaque bitmap (a rendered PDF page, say) becomes an RGB image, so encoders neither flatten
// it nor store an alpha channel nobody needs.
Image fromRaw(VipsImage* raw, bool dropAlpha) {
    if (!raw) {
        forgetError();
        throw std::bad_alloc();
    }
    VImage image(raw);
    image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (dropAlpha)
        image = image.extract_band(0, VImage::option()->set("n", 3));
    return Image(std::make_shared<VipsPicture>(image));
}

void freePixels(VipsImage*, gpointer pixels) {
    delete static_cast<std::vector<std::uint8_t>*>(pixels);
}

void releasePixels(VipsImage*, gpointer release) {
    auto* call = static_cast<std::function<void()>*>(release);
    (*call)();
    delete call;
}

}  // namespace

Image LinuxMedia::imageFromBitmap(Bitmap bitmap) {
    initialiseVips();
    checkBitmap(bitmap);
    const bool dropAlpha = opaque(bitmap);
    // The image borrows the pixels; they go when the image is closed.
    auto* pixels = new std::vector<std::uint8_t>(std::move(bitmap.rgba));
    VipsImage* raw = vips_image_new_from_memory(pixels->data(), pixels->size(), bitmap.width,
                                                bitmap.height, 4, VIPS_FORMAT_UCHAR);
    if (!raw) {
        delete pixels;
        return fromRaw(nullptr, false);
    }
    g_signal_connect(raw, "postclose", G_CALLBACK(freePixels), pixels);
    return fromRaw(raw, dropAlpha);
}

namespace {
std::mutex g_threadsMutex;
int g_oneThreadHolders = 0;
int g_savedConcurrency = 0;
}  // namespace

void LinuxMedia::holdOneThreadPerPicture(bool held) {
    initialiseVips();
    std::lock_guard lock(g_threadsMutex);
    if (held && g_oneThreadHolders++ == 0) {
        g_savedConcurrency = vips_concurrency_get();
        vips_concurrency_set(1);
    } else if (!held && --g_oneThreadHolders == 0) {
        vips_concurrency_set(g_savedConcurrency);
    }
}

Image rgbImage(int width, int height, const std::uint8_t* rgb, std::function<void()> release) {
    auto* call = new std::function<void()>(std::move(release));
    VipsImage* raw = nullptr;
    try {
        initialiseVips();
        if (width <= 0 || height <= 0)
            throw std::invalid_argument("A bitmap's pixel count does not match its size.");
        raw = vips_image_new_from_memory(rgb, size_t(width) * height * 3, width, height, 3,
                                         VIPS_FORMAT_UCHAR);
    } catch (...) {
        releasePixels(nullptr, call);
        throw;
    }
    if (!raw) {
        releasePixels(nullptr, call);
        return fromRaw(nullptr, false);
    }
    g_signal_connect(raw, "postclose", G_CALLBACK(releasePixels), call);
    return fromRaw(raw, false);
}

Image LinuxMedia::imageFromRgb(int width, int height, const std::uint8_t* rgb,
                               std::function<void()> release) {
    return rgbImage(width, height, rgb, std::move(release));
}

DecodedImage LinuxMedia::decodeThumbnail(const std::string& path, int maxSize) {
    std::optional<InputFile> file;
    try {
        file.emplace(path);
    } catch (const PlatformError&) {
        return {DecodeStatus::unreadable, std::nullopt};
    }
    return decodeThumbnail(*file, maxSize);
}

namespace {

// Most pixels a loader may be asked to make for one picture: 16384 × 16384. A loader that
// cannot shrink while it decodes makes (or reads) every pixel a file declares, and a file of
// a few bytes can declare a GIF canvas of 17 GB or a text bitmap of 10¹² pixels.
constexpr std::uint64_t pixelBudget = std::uint64_t{1} << 28;

// The pixels `loader` makes to decode a picture of width × height for a thumbnail: JPEG
// decodes at an eighth of its size when asked to shrink, and drawings (PDF, SVG) are drawn at
// the size asked for; every other loader makes them all.
std::uint64_t decodedPixels(const std::string& loader, int width, int height) {
    const auto w = static_cast<std::uint64_t>(std::max(width, 0));
    const auto h = static_cast<std::uint64_t>(std::max(height, 0));
    if (loader.starts_with("VipsForeignLoadJpeg"))
        return ((w + 7) / 8) * ((h + 7) / 8);
    if (loader.starts_with("VipsForeignLoadPdf") || loader.starts_with("VipsForeignLoadSvg"))
        return 0;
    return w * h;
}

#ifdef QIVO_TEST_SEAMS
// Test builds only. Their address sanitizer ends the process where an allocation fails instead
// of throwing, so the tests stand a failure in here: while QIVO_TEST_DECODE_OUT_OF_MEMORY is
// set, every decode fails as an allocation inside the decoder would (in workers too, when they
// run without the sandbox and inherit the variable).
void failAllocationWhenTestsAsk() {
    if (std::getenv("QIVO_TEST_DECODE_OUT_OF_MEMORY"))
        throw std::bad_alloc();
}
#else
void failAllocationWhenTestsAsk() {}
#endif

// The largest entry of an icon file, as a picture file of its own; empty for any other file.
std::optional<std::vector<std::uint8_t>> iconEntry(const InputFile& file) {
    try {
        if (file.size() > maxIconFileBytes || !looksLikeIconFile(file.read(0, 4)))
            return std::nullopt;
        return largestIconEntry(file.read(0, static_cast<std::size_t>(file.size())));
    } catch (const PlatformError&) {
        // Read as any other file, which says what is wrong with it.
        return std::nullopt;
    }
}

// The picture `make` yields, once the header `header` reads says that the loader `loader` can
// make it within the budget; first made now, so that a file that cannot be decoded says so.
DecodedImage decodeWithin(const std::string& loader, const std::function<VImage()>& header,
                          const std::function<VImage()>& make) {
    try {
        {
            const VImage declared = header();
            if (decodedPixels(loader, declared.width(), declared.height()) > pixelBudget)
                return {DecodeStatus::tooLarge, std::nullopt};
        }
        failAllocationWhenTestsAsk();
        VImage first = make();
        return {DecodeStatus::decoded, Image(std::make_shared<VipsPicture>(first, make))};
    } catch (const VError&) {
        forgetError();
        return {DecodeStatus::undecodable, std::nullopt};
    }
}

// A picture file held in memory (an icon's entry), decoded as decodeThumbnail decodes a file.
DecodedImage decodeInMemory(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int maxSize) {
    const char* found = vips_foreign_find_load_buffer(bytes->data(), bytes->size());
    if (!found) {
        forgetError();
        return {DecodeStatus::undecodable, std::nullopt};
    }
    const auto header = [bytes] {
        return VImage::new_from_buffer(bytes->data(), bytes->size(), "",
                                       VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    };
    return decodeWithin(found, header, [bytes, maxSize] {
        // A copy the library owns, kept as long as any picture made from it.
        VipsBlob* blob = vips_blob_copy(bytes->data(), bytes->size());
        const std::unique_ptr<VipsArea, void (*)(VipsArea*)> held(VIPS_AREA(blob), vips_area_unref);
        return VImage::thumbnail_buffer(
            blob, maxSize, VImage::option()->set("height", maxSize)->set("size", VIPS_SIZE_DOWN));
    });
}

}  // namespace

DecodedImage LinuxMedia::decodeThumbnail(const InputFile& file, int maxSize) {
    initialiseVips();
    // An icon is read from its largest entry; the library would read its first.
    if (auto entry = iconEntry(file))
        return decodeInMemory(std::make_shared<const std::vector<std::uint8_t>>(std::move(*entry)),
                              maxSize);
    // The library reads options from a name ending in "[…]" (and ImageMagick expands patterns
    // such as "%d"), so it only ever sees the held name. Every pipeline keeps the file open.
    const std::string& name = file.heldName();
    const char* found = vips_foreign_find_load(name.c_str());
    if (!found) {
        forgetError();
        return {DecodeStatus::unreadable, std::nullopt};
    }
    const std::string loader = found;
    if (loader.starts_with("VipsForeignLoadPdf") && !pdfOpensQuickly(file))
        return {DecodeStatus::unreadable, std::nullopt};
    // Only the header is read first: the size the file declares.
    const auto header = [&name] {
        return VImage::new_from_file(name.c_str(),
                                     VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    };
    return decodeWithin(loader, header, [file, maxSize] {
        return VImage::thumbnail(
            file.heldName().c_str(), maxSize,
            VImage::option()->set("height", maxSize)->set("size", VIPS_SIZE_DOWN));
    });
}

namespace {

// The library operation behind each encoder.
const char* saverOf(Encoder encoder) {
    switch (encoder) {
        case Encoder::png:
            return "pngsave_buffer";
        case Encoder::jpeg:
            return "jpegsave_buffer";
        case Encoder::heif:
            return "heifsave_buffer";
        case Encoder::tiff:
            return "tiffsave_buffer";
        case Encoder::gif:
            return "gifsave_buffer";
        case Encoder::bmp:
            return "magicksave_buffer";
        case Encoder::none:
            break;
    }
    return nullptr;
}

// A saver can be listed and still fail (HEIF without an HEVC encoder), so a tiny image goes
// through it.
bool trialEncode(Encoder encoder) {
    try {
        VImage pixel = VImage::black(2, 2).bandjoin_const({0, 0, 255}).cast(VIPS_FORMAT_UCHAR);
        pixel = pixel.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        Blob blob;
        encode(pixel, encoder, 1.0, nullptr, blob);
        size_t length = 0;
        return blob.blob && vips_blob_get(blob.blob, &length) && length > 0;
    } catch (const VError&) {
        forgetError();
        return false;
    }
}

}  // namespace

bool LinuxMedia::canEncode(const std::string& typeIdentifier) {
    const Encoder encoder = encoderFor(typeIdentifier);
    if (encoder == Encoder::none)
        return false;
    initialiseVips();
    // Asked every time, and cheap: is the saver part of this build?
    if (!vips_type_find("VipsOperation", saverOf(encoder)))
        return false;
    // The trial encode is made once per encoder: the codecs behind a saver are loaded with the
    // library and cannot come or go while the process runs, and writing every exported page
    // should not pay for a second encode.
    static std::array<std::atomic<int>, static_cast<size_t>(Encoder::none)> trials{};
    std::atomic<int>& trial = trials[static_cast<size_t>(encoder)];  // 0 unknown, 1 yes, 2 no
    if (trial.load() == 0)
        trial.store(trialEncode(encoder) ? 1 : 2);
    return trial.load() == 1;
}

std::vector<std::string> LinuxMedia::writableImageTypes() {
    std::vector<std::string> writable;
    for (const auto& known : knownTypes) {
        if (canEncode(known.typeIdentifier))
            writable.emplace_back(known.typeIdentifier);
    }
    return writable;
}

bool LinuxMedia::encodeFile(const Image& image, const std::string& path,
                            const std::string& typeIdentifier, double quality) {
    const Encoder encoder = encoderFor(typeIdentifier);
    if (encoder == Encoder::none)
        return false;
    try {
        // Written beside the target and moved there when complete: a failure leaves no part
        // of it.
        PendingFile file(path, PendingFile::Existing::replace);
        Blob unused;
        vips::VTarget target = vips::VTarget::new_to_descriptor(file.descriptor());
        const VImage in = VipsPicture::of(image)->take(false);
        encode(in, encoder, quality, &target, unused);
        if (vips_target_end(target.get_target()) != 0)
            throw VError();
        // An encoder can report success for a file with nothing inside (HEIF for a picture
        // of one row): the result must read back as the picture it holds.
        const std::string written = "/proc/self/fd/" + std::to_string(file.descriptor());
        const VImage back = VImage::new_from_file(
            written.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        if (back.width() != in.width() || back.height() != in.height())
            return false;
        file.commit();
        return true;
    } catch (const VError&) {
        forgetError();
        return false;
    } catch (const PlatformError&) {
        return false;
    }
}

std::optional<std::vector<std::uint8_t>> LinuxMedia::encodeMemory(const Image& image,
                                                                  const std::string& typeIdentifier,
                                                                  double quality) {
    const Encoder encoder = encoderFor(typeIdentifier);
    if (encoder == Encoder::none)
        return std::nullopt;
    try {
        Blob blob;
        encode(VipsPicture::of(image)->take(false), encoder, quality, nullptr, blob);
        if (!blob.blob)
            return std::nullopt;
        return blob.bytes();
    } catch (const VError&) {
        forgetError();
        return std::nullopt;
    }
}

std::optional<Image> LinuxMedia::flattenOnWhite(const Image& image) {
    if (!image.hasAlpha())
        return image;
    auto source = VipsPicture::of(image);
    auto make = [source] {
        VImage in = eightBit(source->take(false));
        const std::vector<double> white(static_cast<size_t>(in.bands() - 1), 255.0);
        VImage out = in.flatten(VImage::option()->set("background", white));
        return out.format() == VIPS_FORMAT_UCHAR ? out : out.cast(VIPS_FORMAT_UCHAR);
    };
    try {
        VImage first = make();
        return Image(std::make_shared<VipsPicture>(first, make));
    } catch (const VError&) {
        forgetError();
        return std::nullopt;
    }
}

std::optional<Image> LinuxMedia::squareCanvas(const Image& image, int size) {
    if (size <= 0 || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    try {
        VImage in = rgba(VipsPicture::of(image)->take(true));
        const double scale = std::min(static_cast<double>(size) / in.width(),
                                      static_cast<double>(size) / in.height());
        // Resample premultiplied, so transparent pixels lend no colour to their neighbours.
        VImage fitted =
            in.premultiply()
                .resize(scale,
                        VImage::option()->set("vscale", scale)->set("kernel", VIPS_KERNEL_LANCZOS3))
                .unpremultiply()
                .cast(VIPS_FORMAT_UCHAR);
        const int w = std::clamp(fitted.width(), 1, size);
        const int h = std::clamp(fitted.height(), 1, size);
        if (w != fitted.width() || h != fitted.height())
            fitted = fitted.crop(0, 0, w, h);
        VImage canvas = fitted.embed((size - w) / 2, (size - h) / 2, size, size,
                                     VImage::option()
                                         ->set("extend", VIPS_EXTEND_BACKGROUND)
                                         ->set("background", std::vector<double>{0, 0, 0, 0}));
        return Image(std::make_shared<VipsPicture>(canvas.copy_memory()));
    } catch (const VError&) {
        forgetError();
        return std::nullopt;
    }
}

}  // namespace qivo::platform
