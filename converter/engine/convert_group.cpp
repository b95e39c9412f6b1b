/*
 * Maps each conversion group to the text its card shows and to the output formats it offers. A
 * group indexes the texts table by its enum value, so the table's rows follow the enum's order.
 * The image group's formats are filtered on every call through formats::imageTypes() and the
 * platform media encoders; the other groups' lists are fixed.
 */
#include "converter/engine/convert_group.h"

#include <algorithm>

#include "converter/engine/formats.h"
#include "platform/media.h"

namespace qivo {
namespace {

struct GroupText {
    const char* rawValue;
    const char* symbol;
    const char* detail;
};

// Row order must match the Member enum (images, icons, pdf, documents, audio, video), because
// rawValue(), symbol() and detail() index this array by member.
constexpr GroupText texts[] = {
    {"Images", "photo.on.rectangle.angled", "PNG, JPEG, HEIC, TIFF, GIF, BMP and more"},
    {"App icons", "app.dashed", "Create ICO and macOS ICNS from an image"},
    {"PDF & images", "doc.richtext", "Images to PDF \u00B7 every PDF page to images"},
    {"Documents", "doc.text", "TXT, RTF, HTML, DOC, DOCX and ODT"},
    {"Audio", "waveform", "WAV, AIFF, M4A, CAF \u00B7 local audio"},
    {"Video", "film", "MOV and MP4 \u00B7 extract M4A audio"},
};

// Candidate image outputs in display order. An extension is offered only when it also has an entry
// in formats::imageTypes() and the platform can write that type.
constexpr const char* imageOutputs[] = {"png", "jpg", "heic", "tiff", "gif", "bmp"};

// Keeps imageOutputs' order, so the first candidate that survives becomes the group's default.
std::vector<std::string> writableImageOutputs() {
    const auto writable = platform::media().writableImageTypes();
    std::vector<std::string> outputs;
    for (const char* candidate : imageOutputs) {
        const auto& types = formats::imageTypes();
        const auto type = types.find(candidate);
        if (type != types.end() &&
            std::find(writable.begin(), writable.end(), type->second) != writable.end())
            outputs.emplace_back(candidate);
    }
    return outputs;
}

}  // namespace

const std::array<ConvertGroup, 6>& ConvertGroup::allCases() {
    static const std::array<ConvertGroup, 6> all{images, icons, pdf, documents, audio, video};
    return all;
}

std::optional<ConvertGroup> ConvertGroup::fromRawValue(std::string_view text) {
    for (ConvertGroup group : allCases()) {
        // A linear scan with an exact byte comparison, so "images" or "Images " yields none.
        if (text == texts[group].rawValue)
            return group;
    }
    return std::nullopt;
}

std::string ConvertGroup::rawValue() const {
    return texts[m_member].rawValue;
}
std::string ConvertGroup::symbol() const {
    return texts[m_member].symbol;
}
std::string ConvertGroup::detail() const {
    return texts[m_member].detail;
}

bool ConvertGroup::offers(const std::string& ext) const {
    if (m_member != images) {
        const auto list = outputs();
        return std::find(list.begin(), list.end(), ext) != list.end();
    }
    const auto& types = formats::imageTypes();
    const auto type = types.find(ext);
    return std::find(std::begin(imageOutputs), std::end(imageOutputs), ext) !=
               std::end(imageOutputs) &&
           type != types.end() && platform::media().canEncode(type->second);
}

std::vector<std::string> ConvertGroup::outputs() const {
    switch (m_member) {
        case images:
            return writableImageOutputs();
        case icons:
            return {"ico", "icns"};
        case pdf:
            return {"pdf", "png", "jpg"};
        case documents:
            return {"txt", "rtf", "html", "docx", "odt", "doc"};
        case audio:
            return {"wav", "aiff", "m4a", "caf"};
        case video:
            return {"mp4", "mov", "m4a"};
    }
    // Reached only for a value outside the enum, which gets no formats.
    return {};
}

}  // namespace qivo
