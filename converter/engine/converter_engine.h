#pragma once

// The Converter engine: stateless operations that turn one local file into another.
// All of them may run on any worker thread at the same time.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "converter/engine/convert_group.h"
#include "converter/engine/image_pages.h"
#include "platform/image.h"

namespace qivo {

class ConverterEngine {
public:
    ConverterEngine() = delete;

    // Converts `input` into `target` (whose folder exists) as `ext` of `group` and returns the
    // files written: `target`, or the page files when PDF pages are exported as images. Runs on
    // a worker thread; `cancelled` is asked before every PDF page and during a media export.
    // The input is opened once, without waiting on a named pipe, and must be a regular file.
    // Every failure is one readable sentence (an Issue, or a PlatformError naming the item).
    static std::vector<std::filesystem::path> convert(const std::filesystem::path& input,
                                                      const std::filesystem::path& target,
                                                      ConvertGroup group, const std::string& ext,
                                                      double quality,
                                                      const std::function<bool()>& cancelled = {});

    // One PDF page per image, in order, written to `target` (never replacing a file there): the
    // combined PDF of a conversion run. A JPEG shown as stored keeps its own bytes; any other
    // image is decoded (longer side at most 12000 pixels) and stored losslessly. Fails with
    // the image pipeline's message for an input that cannot be decoded, "Cannot add image"
    // when a page cannot be made and "Could not create PDF." when the file cannot be written;
    // nothing is left at `target` then. Each page is taken from `pageOf` when one is given
    // (the conversion run decodes every image in a worker process of its own).
    static void combine(const std::vector<std::filesystem::path>& inputs,
                        const std::filesystem::path& target, const ImagePageSource& pageOf = {});

    // Every page of the PDF `input` as an image, page-001.<ext>, page-002.<ext>… in the folder
    // named like `target` without its extension; returns them in page order. Pages are drawn
    // and encoded on `threads` threads at once (0: one per core, at most eight); the files are
    // complete when it returns. `cancelled` is asked before every page, by one thread at a
    // time; a cancellation or a failure removes the folder.
    static std::vector<std::filesystem::path> pdfPages(const std::filesystem::path& input,
                                                       const std::filesystem::path& target,
                                                       const std::string& ext, double quality,
                                                       const std::function<bool()>& cancelled = {},
                                                       int threads = 0);

    // Format tables.

    // Image extension → uniform type identifier; the only tie between an output format and
    // its encoder.
    static const std::map<std::string, std::string>& imageTypes();
    // Lower-case extensions the document converter accepts as input.
    static const std::vector<std::string>& documentExtensions();
    // Audio output extension → encoder arguments appended after the input and output paths.
    static const std::map<std::string, std::vector<std::string>>& audioArguments();

    // Image pipeline and icons.

    // The first frame of `url`, upright, shrunk while decoding so that its longer side is at
    // most `max` pixels (never enlarged).
    static platform::Image image(const std::filesystem::path& url, int max = 12000);
    static platform::Image image(const platform::InputFile& file, int max = 12000);
    // `url` opened once for reading an image from it; fails with the pipeline's message for
    // a file that cannot be opened or is not a regular file.
    static platform::InputFile imageFile(const std::filesystem::path& url);
    // Encodes `image` to `url` in the format `ext`; "jpg" and "bmp" are flattened onto white,
    // `quality` (0…1) reaches the lossy encoders.
    static void write(const platform::Image& image, const std::filesystem::path& url,
                      const std::string& ext, double quality);
    // `image` fitted into a transparent size × size canvas, proportions kept, centred.
    static platform::Image square(const platform::Image& image, int size);
    // An application icon from `input`: an ICO file for "ico", an ICNS file otherwise.
    static void icon(const std::filesystem::path& input, const std::filesystem::path& target,
                     const std::string& ext);
    // Fails with `message` for a step on `image` that went wrong, or with "Could not decode
    // image." when the picture itself cannot be read whole.
    [[noreturn]] static void failedWith(const platform::Image& image, const std::string& message);
};

}  // namespace qivo
