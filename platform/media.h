#pragma once

// Pictures, PDF, audio and video, done by the media libraries (libvips, poppler, cairo,
// FFmpeg). Those bring some 150 shared libraries with them: loading them cost the program's
// start more than anything else, and the Cleaner never needs them. So everything reaches the
// media code through this one interface, and where the code comes from is the executable's
// choice: the program loads it as a module on the first call to media()
// (libexec/qivo/libqivo-media.so, whose one export makes the interface; the target
// qivo_media_loader), while the helper tools, the worker and the tests link it in (qivo_media).
// The same code on every architecture.
//
// Threads: every operation may be called from any thread at any time. A PdfWriter or a
// PdfDocument is used by one thread at a time; different ones may be used at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/image.h"
#include "platform/input_file.h"
#include "platform/media_playback.h"
#include "platform/pdf.h"

namespace qivo::platform {

// The media exporter's refusal of an input, worded for the user as it stands:
// "This media cannot be exported by macOS." when the file cannot be opened as media or holds
// neither video nor audio, "This file cannot be exported to M4A on this Mac." (with the
// upper-case extension) when its streams cannot go into the chosen container.
class MediaRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Media {
public:
    virtual ~Media() = default;

    // Pictures. Encoders are named by uniform type identifier: "public.png", "public.jpeg",
    // "public.heic", "public.tiff", "com.compuserve.gif", "com.microsoft.bmp".

    // Loads the image library and its format modules now instead of at the first image: a
    // process that forks a worker for each file does it once, for all of them.
    virtual void prepareImageLibrary() = 0;

    // The first frame of the file (of an ICO or ICNS file, its largest entry: see
    // linux/icon_entries.h), stored orientation applied, shrunk while it is decoded so
    // that its longer side is at most `maxSize`; never enlarged. Pixels are produced lazily,
    // when the image is first encoded or converted. The file is read only through `file`'s
    // descriptor; the path form opens it first (a file that cannot be opened, or is not a
    // regular file, is unreadable).
    virtual DecodedImage decodeThumbnail(const InputFile& file, int maxSize) = 0;
    virtual DecodedImage decodeThumbnail(const std::string& path, int maxSize) = 0;

    // Whether this build can really encode the type: the encoder exists and a tiny image goes
    // through it (an encoder can be listed and still fail, e.g. HEIF without an HEVC encoder).
    virtual bool canEncode(const std::string& typeIdentifier) = 0;
    // The known type identifiers that canEncode accepts, probed on every call.
    virtual std::vector<std::string> writableImageTypes() = 0;

    // Encodes to a file, or to memory. `quality` (0…1) reaches the lossy encoders (JPEG,
    // HEIC). Returns false (empty) when the encoder or the file fails, or when the written file
    // does not read back as a picture of the image's size. The file is written beside `path`
    // and moved there (replacing it) when complete, so a failure leaves nothing at `path`.
    virtual bool encodeFile(const Image& image, const std::string& path,
                            const std::string& typeIdentifier, double quality) = 0;
    virtual std::optional<std::vector<std::uint8_t>> encodeMemory(const Image& image,
                                                                  const std::string& typeIdentifier,
                                                                  double quality) = 0;

    // The image composed onto opaque white; images without alpha come back unchanged.
    // Empty when no such canvas can be made.
    virtual std::optional<Image> flattenOnWhite(const Image& image) = 0;
    // A size × size transparent canvas with the image scaled (up or down) to fit, proportions
    // kept, centred, with high-quality resampling. Empty when no such canvas can be made.
    virtual std::optional<Image> squareCanvas(const Image& image, int size) = 0;

    // A picture of the bitmap's pixels, which it takes over. Throws std::invalid_argument when
    // the pixel count does not match the size.
    virtual Image imageFromBitmap(Bitmap bitmap) = 0;
    // An opaque picture over packed 8-bit RGB rows (3 × width bytes each) that it borrows:
    // `release` runs once the image and every image made from it are gone. Throws
    // std::invalid_argument for an empty size.
    virtual Image imageFromRgb(int width, int height, const std::uint8_t* rgb,
                               std::function<void()> release) = 0;

    // One more (`held`) or one fewer holder of OneThreadPerPicture (below).
    virtual void holdOneThreadPerPicture(bool held) = 0;

    // PDF.

    // A writer of a new PDF at `path`; see PdfWriter. Throws when the hidden file beside
    // `path` cannot be made.
    virtual std::unique_ptr<PdfWriter> writePdf(const std::string& path) = 0;
    // The PDF, opened once (see InputFile) and read only through that descriptor. Throws when
    // the file cannot be read or is not a PDF.
    virtual std::unique_ptr<PdfDocument> openPdf(const InputFile& file) = 0;
    virtual std::unique_ptr<PdfDocument> openPdf(const std::string& path) = 0;

    // Audio and video.

    // Re-wraps or re-encodes `input` into `target` as `ext` ("mp4", "mov" or "m4a"); "m4a"
    // keeps only the audio. Streams the container accepts are copied unchanged; others are
    // re-encoded (video as H.264, audio as AAC). Throws MediaRefusal for an input it will not
    // export. `cancelled` is asked between packets; when it answers true the export stops with
    // a PlatformError (ECANCELED). Reading and writing failures throw a PlatformError with a
    // whole sentence. The result is written under a temporary name in the target's folder and
    // renamed to `target` only when complete, so a failed or cancelled export leaves nothing at
    // `target`; an existing `target` is never replaced (EEXIST). `progress` is told the
    // fraction of the input's duration read so far (0 to 1, never going back) as it grows;
    // never when the duration is unknown.
    virtual void exportMedia(const std::string& input, const std::string& target,
                             const std::string& ext, const std::function<bool()>& cancelled,
                             const std::function<void(double)>& progress = {}) = 0;

    // Opens `path` for playing, pictures fitted into `maxPictureSide` × `maxPictureSide` (never
    // enlarged). `stop` (may be empty) is asked while reading; when it answers true, reading
    // ends as if the file ended. Throws a PlatformError whose sentence names the file when it
    // holds neither sound nor pictures that can be decoded.
    virtual std::unique_ptr<PlaybackDecoder> openPlaybackDecoder(const std::string& path,
                                                                 SoundSpec sound,
                                                                 int maxPictureSide,
                                                                 std::function<bool()> stop) = 0;
};

// The media code, made on the first call. In the program that call loads the module; a program
// whose module is missing or broken is a broken installation, and the call ends it with a
// message on standard error.
Media& media();

// While one of these lives, the image library works on each picture with the calling thread
// alone: for callers that already keep every core busy with pictures of their own (PDF pages
// drawn on several threads), where the library's own helper threads only add memory and
// switching. Lifetimes may overlap; the library's setting comes back with the last one.
class OneThreadPerPicture {
public:
    OneThreadPerPicture() { media().holdOneThreadPerPicture(true); }
    ~OneThreadPerPicture() { media().holdOneThreadPerPicture(false); }
    OneThreadPerPicture(const OneThreadPerPicture&) = delete;
    OneThreadPerPicture& operator=(const OneThreadPerPicture&) = delete;
};

}  // namespace qivo::platform

// The media module's one export: the interface, made on the first call (every call answers the
// same object, which lives as long as the process).
extern "C" qivo::platform::Media* qivo_media_create();
