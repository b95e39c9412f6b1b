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

std::vector<fs::path> imageToPdf(const fs::path& input, const fs::path& target) {
    if (path_text::lowerExtension(input) == "pdf") {
        throw issue("This is already a PDF. Choose PNG or JPEG to export its pages.");
    }
    try {
        imagesToPdf({input}, target);
    } catch (const ImagePdfFailure& failure) {
        throw issue(failure.step == ImagePdfStep::page ? "Could not create PDF page."
                                                       : "Could not save PDF.");
    }
    return {target};
}

std::vector<fs::path> document(const fs::path& input, const fs::path& target,
                               const std::string& ext) {
    const auto& accepted = formats::documentExtensions();
    if (std::find(accepted.begin(), accepted.end(), path_text::lowerExtension(input)) ==
        accepted.end()) {
        throw issue("Choose a text document: TXT, RTF, HTML, DOC, DOCX or ODT.");
    }
    run(platform::toolPath("textutil"),
        {"-convert", ext, "-output", target.native(), input.native()});
    return {target};
}

std::vector<fs::path> audio(const fs::path& input, const fs::path& target, const std::string& ext) {
    std::vector<std::string> arguments{input.native(), target.native()};
    const auto& row = formats::audioArguments().at(ext);
    arguments.insert(arguments.end(), row.begin(), row.end());
    run(platform::toolPath("afconvert"), arguments);
    return {target};
}

std::vector<fs::path> video(const fs::path& input, const fs::path& target, const std::string& ext,
                            const std::function<bool()>& cancelled) {
    try {
        platform::media().exportMedia(input.native(), target.native(), ext, cancelled);
    } catch (const platform::MediaRefusal& refusal) {
        throw issue(refusal.what());
    }
    return {target};
}

std::vector<fs::path> dispatch(const fs::path& input, const fs::path& target, ConvertGroup group,
                               const std::string& ext, double quality,
                               const std::function<bool()>& cancelled) {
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
            if (ext == "pdf")
                return imageToPdf(input, target);
            return pdf::pages(input, target, ext, quality, cancelled);
        case ConvertGroup::documents:
            return document(input, target, ext);
        case ConvertGroup::audio:
            return audio(input, target, ext);
        case ConvertGroup::video:
            return video(input, target, ext, cancelled);
    }
    throw issue("Unsupported output format.");
}

}  // namespace

std::vector<fs::path> convert(const fs::path& input, const fs::path& target, ConvertGroup group,
                              const std::string& ext, double quality,
                              const std::function<bool()>& cancelled) {
    return readable([&] { return dispatch(input, target, group, ext, quality, cancelled); },
                    "This file could not be converted.");
}

void combine(const std::vector<fs::path>& inputs, const fs::path& target,
             const ImagePageSource& pageOf) {
    readable(
        [&] {
            try {
                imagesToPdf(inputs, target, pageOf);
            } catch (const ImagePdfFailure& failure) {
                throw issue(failure.step == ImagePdfStep::page ? "Cannot add image"
                                                               : "Could not create PDF.");
            }
        },
        "Could not create PDF.");
}

}  // namespace qivo::converter
