/*
 * Checks ConvertGroup's six cases. allCases lists them in a fixed order, and each case's raw value
 * and id equal its display name and map back to the same case through fromRawValue, with exact
 * matching only. The tests also check two card texts, that each group's outputs begin with its
 * default format, and that the image group offers exactly the six formats this build encodes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "converter/engine/convert_group.h"
#include "converter/engine/formats.h"

namespace qivo {
namespace {

TEST(ConvertGroup, RawValuesIdentifyTheSixGroupsExactly) {
    // The order matters: each name is paired with the case that allCases returns at the same
    // index.
    const std::vector<std::string> names{"Images",    "App icons", "PDF & images",
                                         "Documents", "Audio",     "Video"};
    const auto& all = ConvertGroup::allCases();
    ASSERT_EQ(all.size(), names.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), names[i]);
        EXPECT_EQ(all[i].id(), names[i]);
        const auto back = ConvertGroup::fromRawValue(names[i]);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, all[i]);
    }
    EXPECT_EQ(ConvertGroup::fromRawValue("PDF & images"), ConvertGroup::pdf);
    // Matching is exact, so a lower-case form, a trailing space, an empty string or a bare prefix
    // each give no group.
    for (const char* text : {"pdf & images", "", "Images ", "images", "PDF"})
        EXPECT_FALSE(ConvertGroup::fromRawValue(text)) << text;
}

TEST(ConvertGroup, CardTextsUseTheMiddleDot) {
    EXPECT_EQ(ConvertGroup(ConvertGroup::pdf).detail(),
              "Images to PDF \u00B7 every PDF page to images");
    EXPECT_EQ(ConvertGroup(ConvertGroup::video).symbol(), "film");
}

TEST(ConvertGroup, OutputsStartWithTheDefaultFormat) {
    const std::pair<ConvertGroup, std::string> firsts[] = {
        {ConvertGroup::images, "png"}, {ConvertGroup::icons, "ico"},
        {ConvertGroup::pdf, "pdf"},    {ConvertGroup::documents, "txt"},
        {ConvertGroup::audio, "wav"},  {ConvertGroup::video, "mp4"},
    };
    for (const auto& [group, first] : firsts) {
        const auto outputs = group.outputs();
        ASSERT_FALSE(outputs.empty()) << group.rawValue();
        EXPECT_EQ(outputs.front(), first) << group.rawValue();
    }
    // Accepted inputs and offered outputs differ: flac is never an audio output, and htm is
    // accepted once as a document input but is not offered as a document output.
    const auto audio = ConvertGroup(ConvertGroup::audio).outputs();
    EXPECT_EQ(std::count(audio.begin(), audio.end(), "flac"), 0);
    const auto documents = ConvertGroup(ConvertGroup::documents).outputs();
    EXPECT_EQ(std::count(documents.begin(), documents.end(), "htm"), 0);
    const auto& accepted = formats::documentExtensions();
    EXPECT_EQ(std::count(accepted.begin(), accepted.end(), "htm"), 1);
}

TEST(ConvertGroup, ImageOutputsAreTheFormatsThisMachineEncodes) {
    // This build's libvips encodes all six, HEIC through libheif's HEVC encoder (the pipeline
    // tests write and decode each one).
    EXPECT_EQ(ConvertGroup(ConvertGroup::images).outputs(),
              (std::vector<std::string>{"png", "jpg", "heic", "tiff", "gif", "bmp"}));
}

}  // namespace
}  // namespace qivo
