// The converter's single entry point: checks the format against the group, then hands the file
// to the group's converter.

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/helpers.h"
#include "converter/engine/convert_group.h"
#include "converter/engine/converter_engine.h"
#include "converter/engine/tool_runner.h"
#include "platform/media_export.h"
#include "platform/pdf.h"
#include "platform/tools.h"

namespace qivo {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const fs::path& path) {
    std::string ext = path.extension().native();
    if (!ext.empty())
        ext.erase(0, 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The file's bytes when it starts like a JPEG; nothing otherwise.
std::optional<std::vector<std::uint8_t>> jpegBytes(const fs::path& input) {
    std::ifstream in(input, std::ios::binary);
    char start[3] = {};
    if (!in.read(start, 3) || static_cast<std::uint8_t>(start[0]) != 0xFF ||
        static_cast<std::uint8_t>(start[1]) != 0xD8 ||
        static_cast<std::uint8_t>(start[2]) != 0xFF) {
        return std::nullopt;
    }
    in.seekg(0);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::vector<fs::path> imageToPdf(const fs::path& input, const fs::path& target) {
    if (lowerExtension(input) == "pdf") {
        throw issue("This is already a PDF. Choose PNG or JPEG to export its pages.");
    }
    const platform::Image image = ConverterEngine::image(input);
    platform::PdfWriter writer(target.native());
    try {
        // A JPEG shown exactly as stored (not turned, not reduced) keeps its own bytes: smaller
        // and without a second compression.
        const auto original = jpegBytes(input);
        const auto info = original ? platform::embeddableJpeg(*original) : std::nullopt;
        if (info && info->width == image.width() && info->height == image.height()) {
            writer.addJpegPage(*original);
        } else {
            writer.addPage(image.toBitmap());
        }
    } catch (const std::exception&) {
        throw issue("Could not create PDF page.");
    }
    try {
        writer.finish();
    } catch (const std::exception&) {
        throw issue("Could not save PDF.");
    }
    return {target};
}

std::vector<fs::path> pdfPages(const fs::path& input, const fs::path& target,
                               const std::string& ext, double quality,
                               const std::function<bool()>& cancelled) {
    std::optional<platform::PdfDocument> document;
    try {
        document.emplace(input.native());
    } catch (const std::exception&) {
    }
    // Locked documents must not be touched any further.
    if (!document || document->isLocked()) {
        throw issue("Choose an unlocked PDF to export its pages.");
    }
    fs::path folder = target;
    folder.replace_extension();
    fm().createFolder(folder.native(), 0755, false);

    std::vector<fs::path> pages;
    try {
        const int count = document->pageCount();
        for (int i = 0; i < count; ++i) {
            if (cancelled && cancelled()) {
                throw platform::PlatformError(ECANCELED, "The conversion was cancelled.");
            }
            platform::PdfPage page;
            try {
                page = document->page(i);
            } catch (const std::exception&) {
                throw issue("Could not read PDF page.");
            }
            const platform::PixelSize size =
                platform::pdfRenderSize(page.width, page.height, page.rotation);
            platform::Bitmap bitmap;
            try {
                bitmap = document->render(i, size.width, size.height);
            } catch (const std::exception&) {
                throw issue("PDF page render failed.");
            }
            char name[32];
            std::snprintf(name, sizeof name, "page-%03d.", i + 1);
            const fs::path file = folder / (name + ext);
            ConverterEngine::write(platform::Image::fromBitmap(bitmap), file, ext, quality);
            pages.push_back(file);
        }
    } catch (...) {
        try {
            fm().removeAll(folder.native());
        } catch (const std::exception&) {
        }
        throw;
    }
    return pages;
}

std::vector<fs::path> document(const fs::path& input, const fs::path& target,
                               const std::string& ext) {
    const auto& accepted = ConverterEngine::documentExtensions();
    if (std::find(accepted.begin(), accepted.end(), lowerExtension(input)) == accepted.end()) {
        throw issue("Choose a text document: TXT, RTF, HTML, DOC, DOCX or ODT.");
    }
    run(platform::toolPath("textutil"),
        {"-convert", ext, "-output", target.native(), input.native()});
    return {target};
}

std::vector<fs::path> audio(const fs::path& input, const fs::path& target, const std::string& ext) {
    std::vector<std::string> arguments{input.native(), target.native()};
    const auto& row = ConverterEngine::audioArguments().at(ext);
    arguments.insert(arguments.end(), row.begin(), row.end());
    run(platform::toolPath("afconvert"), arguments);
    return {target};
}

std::vector<fs::path> video(const fs::path& input, const fs::path& target, const std::string& ext,
                            const std::function<bool()>& cancelled) {
    try {
        platform::exportMedia(input.native(), target.native(), ext, cancelled);
    } catch (const platform::MediaRefusal& refusal) {
        throw issue(refusal.what());
    }
    return {target};
}

}  // namespace

std::vector<fs::path> ConverterEngine::convert(const fs::path& input, const fs::path& target,
                                               ConvertGroup group, const std::string& ext,
                                               double quality,
                                               const std::function<bool()>& cancelled) {
    const auto outputs = group.outputs();
    if (std::find(outputs.begin(), outputs.end(), ext) == outputs.end()) {
        throw issue("Unsupported output format.");
    }
    switch (group) {
        case ConvertGroup::images:
            write(image(input), target, ext, quality);
            return {target};
        case ConvertGroup::icons:
            icon(input, target, ext);
            return {target};
        case ConvertGroup::pdf:
            if (ext == "pdf")
                return imageToPdf(input, target);
            return pdfPages(input, target, ext, quality, cancelled);
        case ConvertGroup::documents:
            return document(input, target, ext);
        case ConvertGroup::audio:
            return audio(input, target, ext);
        case ConvertGroup::video:
            return video(input, target, ext, cancelled);
    }
    throw issue("Unsupported output format.");
}

}  // namespace qivo
