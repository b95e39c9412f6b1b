/*
 * Runs single-file conversion and the combined PDF under one failure style. convert() passes
 * dispatch() through readable() with a fallback sentence. dispatch() checks the format with
 * ConvertGroup::offers, then hands the file to its group's converter, turning ImagePdfFailure and
 * MediaRefusal into Issue sentences. combine() refuses PDFs first, reads each page through the
 * given source, and leads each per-input failure with the input's quoted name via about().
 */
#include "converter/engine/converter.h"

#include <algorithm>

#include "converter/engine/formats.h"
#include "converter/engine/icons.h"
#include "converter/engine/image_pipeline.h"
#include "converter/engine/pdf_pages.h"
#include "converter/engine/readable.h"
#include "converter/engine/tool_runner.h"
#include "core/helpers.h"
#include "platform/media.h"
#include "platform/path_text.h"
#include "platform/tools.h"

namespace qivo::converter {

namespace fs = std::filesystem;

namespace {

constexpr const char* alreadyPdf = "This is already a PDF. Choose PNG or JPEG to export its pages.";

bool isPdf(const fs::path& input) {
    return path_text::lowerExtension(input) == "pdf";
}

// `sentence` about one input of several, led by the input's name unless it names it already
// (a worker's own sentence does).
Issue about(const fs::path& input, const std::string& sentence) {
    const std::string quoted = platform::quotedName(input.filename().native());
    // As sentences quote it: alone, or at the end of its path.
    const std::string closed = quoted.substr(std::string_view("\u201C").size());
    if (sentence.find(quoted) != std::string::npos ||
        sentence.find("/" + closed) != std::string::npos) {
        return issue(sentence);
    }
    // Otherwise the name is prefixed, as in “a.png”: Cannot add image
    return issue(quoted + ": " + sentence);
}

std::vector<fs::path> imageToPdf(const fs::path& input, const fs::path& target) {
    if (isPdf(input))
        throw issue(alreadyPdf);
    try {
        imagesToPdf({input}, target);
    } catch (const ImagePdfFailure& failure) {
        // The failed step picks the sentence: a page that could not be made, or the file that
        // could not be written.
        throw issue(failure.step == ImagePdfStep::page ? "Could not create PDF page."
                                                       : "Could not save PDF.");
    }
    return {target};
}

std::vector<fs::path> document(const fs::path& input, const fs::path& target,
                               const std::string& ext) {
    const auto& accepted = formats::documentExtensions();
    // The input's extension is compared lower-cased, so REPORT.DOCX passes; the output format was
    // already checked by offers().
    if (std::find(accepted.begin(), accepted.end(), path_text::lowerExtension(input)) ==
        accepted.end()) {
        throw issue("Choose a text document: TXT, RTF, HTML, DOC, DOCX or ODT.");
    }
    run(platform::toolPath("textutil"),
        {"-convert", ext, "-output", target.native(), input.native()});
    return {target};
}

std::vector<fs::path> audio(const fs::path& input, const fs::path& target, const std::string& ext,
                            const std::function<void(double)>& progress) {
    std::vector<std::string> arguments{input.native(), target.native()};
    const auto& row = formats::audioArguments().at(ext);
    arguments.insert(arguments.end(), row.begin(), row.end());
    run(platform::toolPath("afconvert"), arguments, progress);
    return {target};
}

std::vector<fs::path> video(const fs::path& input, const fs::path& target, const std::string& ext,
                            const std::function<bool()>& cancelled,
                            const std::function<void(double)>& progress) {
    try {
        platform::media().exportMedia(input.native(), target.native(), ext, cancelled, progress);
    } catch (const platform::MediaRefusal& refusal) {
        throw issue(refusal.what());
    }
    return {target};
}

std::vector<fs::path> dispatch(const fs::path& input, const fs::path& target, ConvertGroup group,
                               const std::string& ext, double quality,
                               const std::function<bool()>& cancelled,
                               const std::function<void(double)>& progress) {
    // Checked before the input is touched, so an unoffered format fails the same way in every
    // group. For images, this also asks whether this machine can encode that one type.
    if (!group.offers(ext)) {
        throw issue("Unsupported output format.");
    }
    switch (group) {
        case ConvertGroup::images:
            images::write(images::decode(input), target, ext, quality);
            return {target};
        case ConvertGroup::icons:
            icons::write(input, target, ext);
            return {target};
        case ConvertGroup::pdf:
            // Within the PDF group, "pdf" means building a PDF from one image; png and jpg export
            // the pages of a PDF.
            if (ext == "pdf")
                return imageToPdf(input, target);
            return pdf::pages(input, target, ext, quality, cancelled, 0, progress);
        case ConvertGroup::documents:
            return document(input, target, ext);
        case ConvertGroup::audio:
            return audio(input, target, ext, progress);
        case ConvertGroup::video:
            return video(input, target, ext, cancelled, progress);
    }
    // Reached only for a value outside the enum.
    throw issue("Unsupported output format.");
}

}  // namespace

std::vector<fs::path> convert(const fs::path& input, const fs::path& target, ConvertGroup group,
                              const std::string& ext, double quality,
                              const std::function<bool()>& cancelled,
                              const std::function<void(double)>& progress) {
    return readable(
        [&] { return dispatch(input, target, group, ext, quality, cancelled, progress); },
        "This file could not be converted.");
}

void combine(const std::vector<fs::path>& inputs, const fs::path& target,
             const ImagePageSource& pageOf) {
    // A PDF would be drawn as a picture of its first page and the rest lost: the whole build
    // is refused before anything is read, as a single PDF is.
    for (const auto& input : inputs) {
        // Every input is checked before any decode, so a PDF at the end of a long list still stops
        // the build at once, named.
        if (isPdf(input))
            throw about(input, alreadyPdf);
    }
    // Without a given source, pages are read in this process by imagePage.
    const ImagePageSource source = pageOf ? pageOf : ImagePageSource(imagePage);
    const auto named = [&](const fs::path& input) {
        try {
            // A decode failure gets the input's name unless its sentence already names it, so the
            // user can tell which of several images failed.
            return readable([&] { return source(input); }, "Could not decode image.");
        } catch (const std::exception& failure) {
            throw about(input, failure.what());
        }
    };
    readable(
        [&] {
            try {
                imagesToPdf(inputs, target, named);
            } catch (const ImagePdfFailure& failure) {
                // A page failure names its input. Any other step concerns the PDF file itself,
                // which has no single input to name.
                if (failure.step == ImagePdfStep::page)
                    throw about(failure.input, "Cannot add image");
                throw issue("Could not create PDF.");
            }
        },
        "Could not create PDF.");
}

}  // namespace qivo::converter
