// The group a set of files opens in: the first group, in the overview's order, that converts
// them all, judged by their extensions as the converters judge them.

#include <gtest/gtest.h>

#include <optional>

#include "converter/engine/group_inputs.h"

namespace qivo {
namespace {

TEST(GroupInputs, TheFirstGroupThatConvertsEveryFileIsChosen) {
    struct Case {
        std::vector<std::filesystem::path> files;
        std::optional<ConvertGroup> group;
    };
    // Upper-case extensions (JPG, PDF, HTM) match as lower-case ones do. A PDF among pictures
    // opens in pdf, which takes both kinds. A sound with a document, or a video with a sound,
    // shares no group. A name such as ".png" has no extension under std::filesystem, so it opens
    // nowhere, and an empty list gets no group rather than the first one.
    const Case cases[] = {
        {{"/a/one.png", "/a/two.JPG", "/b/three.heic"}, ConvertGroup::images},
        {{"/a/report.pdf", "/a/one.png", "/a/two.jpeg"}, ConvertGroup::pdf},
        {{"/a/scan.PDF"}, ConvertGroup::pdf},
        {{"/a/letter.docx", "/a/notes.txt", "/a/page.HTM"}, ConvertGroup::documents},
        {{"/a/tone.wav", "/a/song.mp3"}, ConvertGroup::audio},
        {{"/a/clip.mp4", "/a/film.mkv"}, ConvertGroup::video},
        {{"/a/tone.wav", "/a/letter.docx"}, std::nullopt},
        {{"/a/clip.mp4", "/a/tone.wav"}, std::nullopt},
        {{"/a/notes.md"}, std::nullopt},
        {{"/a/no-extension"}, std::nullopt},
        {{"/a/.png"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [files, group] : cases) {
        // The paths, joined by spaces, label a failing case so the report shows which set went
        // wrong.
        std::string named;
        for (const auto& file : files)
            named += file.string() + " ";
        EXPECT_EQ(groupFor(files), group) << named;
    }
}

TEST(GroupInputs, EveryDocumentTheDocumentConverterTakesOpensInDocuments) {
    // Each extension the document converter takes must open in documents on its own.
    for (const char* name : {"a.txt", "a.rtf", "a.html", "a.htm", "a.doc", "a.docx", "a.odt"})
        EXPECT_EQ(groupFor({name}), ConvertGroup::documents) << name;
    // converts judges one file against one group and ignores the extension's case here too; a PDF
    // is not an image input.
    EXPECT_TRUE(converts(ConvertGroup::icons, "icon.PNG"));
    EXPECT_FALSE(converts(ConvertGroup::images, "report.pdf"));
}

}  // namespace
}  // namespace qivo
