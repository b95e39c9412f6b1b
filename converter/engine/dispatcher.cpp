// The converter's single entry point: checks the format against the group, then hands the file
// to the group's converter.

#include <cerrno>
#include <cstdio>

#include "converter/engine/convert_group.h"
#include "converter/engine/converter_engine.h"
#include "converter/engine/image_pages.h"
#include "converter/engine/readable.h"
#include "converter/engine/tool_runner.h"
#include "core/helpers.h"
#include "platform/input_file.h"
#include "platform/media_export.h"
#include "platform/path_text.h"
#include "platform/pdf.h"
#include "platform/tools.h"

namespace qivo {

namespace fs = std::filesystem;

namespace {

// The pdf group's one-image route writes a single-page PDF from `input` and turns the step of a
// failure into a sentence for the user.
std::vector<fs::path> imageToPdf(const fs::path& input, const fs::path& target) {
    // The pdf group accepts PDF input as well, and a PDF turned into "pdf" would only copy itself,
    // so it is refused with a pointer to page export.
    if (path_text::lowerExtension(input) == "pdf") {
        throw issue("This is already a PDF. Choose PNG or JPEG to export its pages.");
    }
    try {
        imagesToPdf({input}, target);
    } catch (const ImagePdfFailure& failure) {
        // Only the step is read here, not the failing input: with a single input it can only be
        // `input`.
        throw issue(failure.step == ImagePdfStep::page ? "Could not create PDF page."
                                                       : "Could not save PDF.");
    }
    return {target};
}

std::vector<fs::path> document(const fs::path& input, const fs::path& target,
                               const std::string& ext) {
    const auto& accepted = ConverterEngine::documentExtensions();
    // The input's lower-cased extension must be in the document table, so only those kinds of file
    // reach the text tool.
    if (std::find(accepted.begin(), accepted.end(), path_text::lowerExtension(input)) ==
        accepted.end()) {
        throw issue("Choose a text document: TXT, RTF, HTML, DOC, DOCX or ODT.");
    }
    // The text tool takes -convert with the output extension, then -output with the target, and
    // the input path last.
    run(platform::toolPath("textutil"),
        {"-convert", ext, "-output", target.native(), input.native()});
    return {target};
}

std::vector<fs::path> audio(const fs::path& input, const fs::path& target, const std::string& ext) {
    std::vector<std::string> arguments{input.native(), target.native()};
    // at() throws std::out_of_range for an extension missing from the table; this is reached only
    // after dispatch has checked group.offers(ext).
    const auto& row = ConverterEngine::audioArguments().at(ext);
    // The format arguments follow both paths, e.g. m4a gives input, target, -f, m4af, -d, aac, -b,
    // 256000.
    arguments.insert(arguments.end(), row.begin(), row.end());
    run(platform::toolPath("afconvert"), arguments);
    return {target};
}

std::vector<fs::path> video(const fs::path& input, const fs::path& target, const std::string& ext,
                            const std::function<bool()>& cancelled) {
    try {
        platform::exportMedia(input.native(), target.native(), ext, cancelled);
    } catch (const platform::MediaRefusal& refusal) {
        // The exporter's refusal text becomes the Issue sentence unchanged.
        throw issue(refusal.what());
    }
    return {target};
}

std::vector<fs::path> dispatch(const fs::path& input, const fs::path& target, ConvertGroup group,
                               const std::string& ext, double quality,
                               const std::function<bool()>& cancelled) {
    // This is checked before any branch, so no converter below sees an extension its group does
    // not offer.
    if (!group.offers(ext)) {
        throw issue("Unsupported output format.");
    }
    switch (group) {
        case ConvertGroup::images:
            ConverterEngine::write(ConverterEngine::image(input), target, ext, quality);
            return {target};
        case ConvertGroup::icons:
            ConverterEngine::icon(input, target, ext);
            return {target};
        case ConvertGroup::pdf:
            // In the pdf group the output extension picks the direction: "pdf" turns one image
            // into a PDF, and any other offered extension exports the PDF's pages as images.
            if (ext == "pdf")
                return imageToPdf(input, target);
            return ConverterEngine::pdfPages(input, target, ext, quality, cancelled);
        case ConvertGroup::documents:
            return document(input, target, ext);
        case ConvertGroup::audio:
            return audio(input, target, ext);
        case ConvertGroup::video:
            return video(input, target, ext, cancelled);
    }
    // Reached only for a group value that no case names, since every case returns or throws.
    throw issue("Unsupported output format.");
}

}  // namespace

std::vector<fs::path> ConverterEngine::convert(const fs::path& input, const fs::path& target,
                                               ConvertGroup group, const std::string& ext,
                                               double quality,
                                               const std::function<bool()>& cancelled) {
    // The whole conversion runs inside readable with this sentence passed as its fallback; the
    // lambda's result, the written files, is returned.
    return readable([&] { return dispatch(input, target, group, ext, quality, cancelled); },
                    "This file could not be converted.");
}

// Puts several images into one PDF, one page each in input order; `pageOf`, when set, supplies
// each page in place of imagePage.
void ConverterEngine::combine(const std::vector<fs::path>& inputs, const fs::path& target,
                              const ImagePageSource& pageOf) {
    readable(
        [&] {
            try {
                // Anything `pageOf` throws passes through unchanged, since only ImagePdfFailure is
                // caught here.
                imagesToPdf(inputs, target, pageOf);
            } catch (const ImagePdfFailure& failure) {
                // These are the same steps as the one-image route with different sentences: a page
                // failure reads as an image that cannot be added, and a save failure as the PDF
                // not being created.
                throw issue(failure.step == ImagePdfStep::page ? "Cannot add image"
                                                               : "Could not create PDF.");
            }
        },
        "Could not create PDF.");
}

}  // namespace qivo
