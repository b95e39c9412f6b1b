#pragma once

// The Converter engine: stateless operations that turn one local file into another.
// All of them may run on any worker thread at the same time.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "converter/engine/convert_group.h"
#include "platform/image.h"

namespace qivo {

class ConverterEngine {
public:
    ConverterEngine() = delete;

    // Converts `input` into `target` (whose folder exists) as `ext` of `group` and returns the
    // files written: `target`, or the page files when PDF pages are exported as images. Runs on
    // a worker thread; `cancelled` is asked before every PDF page and during a media export.
    static std::vector<std::filesystem::path> convert(const std::filesystem::path& input,
                                                      const std::filesystem::path& target,
                                                      ConvertGroup group, const std::string& ext,
                                                      double quality,
                                                      const std::function<bool()>& cancelled = {});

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
    // Encodes `image` to `url` in the format `ext`; "jpg" and "bmp" are flattened onto white,
    // `quality` (0…1) reaches the lossy encoders.
    static void write(const platform::Image& image, const std::filesystem::path& url,
                      const std::string& ext, double quality);
    // `image` fitted into a transparent size × size canvas, proportions kept, centred.
    static platform::Image square(const platform::Image& image, int size);
    // An application icon from `input`: an ICO file for "ico", an ICNS file otherwise.
    static void icon(const std::filesystem::path& input, const std::filesystem::path& target,
                     const std::string& ext);
};

}  // namespace qivo
