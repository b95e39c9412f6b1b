/*
 * Maps each convert group to the input extensions it accepts, and picks one group for a set of
 * files. Images and icons share one list. The pdf group takes those images plus "pdf", and
 * documents reuses the formats table. Audio and video have their own lists. groupFor tries groups
 * in allCases order and returns the first one whose list holds every file's lower-cased extension.
 */
#include "converter/engine/group_inputs.h"

#include <algorithm>

#include "converter/engine/formats.h"
#include "platform/path_text.h"

namespace qivo {
namespace {

// What the image decoder reads (first frame of animated files).
const std::vector<std::string> imageExtensions{"png", "jpg",  "jpeg", "jpe", "heic", "heif",
                                               "tif", "tiff", "gif",  "bmp", "webp"};
// What the audio tool reads.
const std::vector<std::string> audioExtensions{"wav", "aif",  "aiff", "aifc", "caf", "m4a",
                                               "mp3", "flac", "ogg",  "oga",  "opus"};
// What the media exporter reads as video.
const std::vector<std::string> videoExtensions{"mp4", "m4v", "mov",  "qt",  "mkv", "webm",
                                               "avi", "mpg", "mpeg", "ogv", "3gp"};

std::vector<std::string> imagesAndPdf() {
    // The shared image list is copied here and extended, so images and icons keep their list
    // without "pdf"; the static below makes this copy only once.
    auto extensions = imageExtensions;
    extensions.emplace_back("pdf");
    return extensions;
}

}  // namespace

const std::vector<std::string>& inputExtensions(ConvertGroup group) {
    static const std::vector<std::string> pdfExtensions = imagesAndPdf();
    switch (group) {
        case ConvertGroup::images:
        case ConvertGroup::icons:
            return imageExtensions;
        case ConvertGroup::pdf:
            return pdfExtensions;
        case ConvertGroup::documents:
            return formats::documentExtensions();
        case ConvertGroup::audio:
            return audioExtensions;
        case ConvertGroup::video:
            return videoExtensions;
    }
    // Only reached for a group value that no case names, since every case returns.
    return imageExtensions;
}

bool converts(ConvertGroup group, const std::filesystem::path& file) {
    const std::string extension = path_text::lowerExtension(file);
    // A file with no extension belongs to no group, whatever the lists hold.
    if (extension.empty())
        return false;
    const auto& accepted = inputExtensions(group);
    return std::find(accepted.begin(), accepted.end(), extension) != accepted.end();
}

std::optional<ConvertGroup> groupFor(const std::vector<std::filesystem::path>& files) {
    if (files.empty())
        return std::nullopt;
    for (ConvertGroup group : ConvertGroup::allCases()) {
        // Example: a.PNG and b.pdf fail the image list on b.pdf; the pdf group's list holds both
        // png and pdf, so it is returned unless an earlier group in the order accepts both.
        if (std::all_of(files.begin(), files.end(),
                        [group](const auto& file) { return converts(group, file); }))
            return group;
    }
    return std::nullopt;
}

}  // namespace qivo
