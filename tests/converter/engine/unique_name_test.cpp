/*
 * Checks two naming helpers. unique picks the first free "stem-N.ext" name in a folder and counts
 * any existing entry as taken, whether a file, a folder or a dangling link. resultName builds
 * "stem-converted.ext" from an input name. Both are checked against the 255-byte name limit, and
 * the cut removes whole UTF-8 characters, never part of one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "converter/engine/unique_name.h"
#include "tests/support/test_support.h"

namespace qivo {
namespace {

TEST(UniqueName, TakesTheFirstFreeNumberedName) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::vector<std::string> danglingLinks;
        std::string expected;
    };
    // Each row gives what the folder holds before the call and the name expected. The bare name
    // wins whenever it is free, and numbering starts at 2. The last row expects that other
    // extensions, other letter case and a name without extension do not block photo.png.
    const Case cases[] = {
        {{}, {}, {}, "photo.png"},
        {{"photo.png", "photo-2.png"}, {}, {}, "photo-3.png"},
        {{"photo-2.png"}, {}, {}, "photo.png"},
        {{}, {"photo.png"}, {}, "photo-2.png"},
        {{"photo.png", "photo-2.png"}, {}, {"photo-3.png"}, "photo-4.png"},
        {{"photo.jpg", "Photo.png", "photo-2"}, {}, {}, "photo.png"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        for (const auto& name : c.files)
            test::writeFile(folder / name, "x");
        for (const auto& name : c.folders)
            std::filesystem::create_directory(folder / name);
        // A link to a missing target fails a plain existence check, yet the row still expects its
        // name to count as taken.
        for (const auto& name : c.danglingLinks)
            std::filesystem::create_symlink(folder / "nowhere", folder / name);
        EXPECT_EQ(unique(folder.path(), "photo", "png"), folder / c.expected) << c.expected;
    }
}

TEST(UniqueName, CountsPastNine) {
    test::TempFolder folder;
    test::writeFile(folder / "a.txt", "");
    for (int n = 2; n <= 11; ++n)
        test::writeFile(folder / ("a-" + std::to_string(n) + ".txt"), "");
    // Eleven names are taken (the bare one and -2 to -11), so the count must go past single digits
    // to 12.
    EXPECT_EQ(unique(folder.path(), "a", "txt"), folder / "a-12.txt");
}

TEST(UniqueName, LongNamesAreShortenedToFitWithTheirEnding) {
    // Names up to 255 bytes are legal; what the program adds to them must not push them past.
    const std::string e = "\u00E9";          // two bytes
    const std::string smile = "\U0001F600";  // four bytes
    auto times = [](const std::string& text, int n) {
        std::string result;
        for (int i = 0; i < n; ++i)
            result += text;
        return result;
    };
    const struct {
        std::string input;
        std::string ext;
        std::string expected;
    } cases[] = {
        {"photo.heic", "png", "photo-converted.png"},
        // 246 characters: the stem gives up what "-converted" adds.
        {std::string(242, 'a') + ".png", "jpg", std::string(241, 'a') + "-converted.jpg"},
        {std::string(241, 'a') + ".png", "jpg", std::string(241, 'a') + "-converted.jpg"},
        // The cut falls inside a character: the whole character goes.
        {times(e, 121) + ".txt", "png", times(e, 120) + "-converted.png"},
        {"xy" + times(smile, 61) + ".wav", "m4a", "xy" + times(smile, 59) + "-converted.m4a"},
    };
    test::TempFolder folder;
    for (const auto& c : cases) {
        const std::string name = resultName(c.input, c.ext);
        EXPECT_EQ(name, c.expected) << c.input;
        EXPECT_LE(name.size(), longestName);
    }

    // A saved copy whose name is taken gets its number inside the limit too.
    const std::string result = std::string(241, 'a') + "-converted";
    test::writeFile(folder / (result + ".jpg"), "x");
    const std::filesystem::path second = unique(folder.path(), result, "jpg");
    // 251 bytes of stem plus "-2.jpg" would make 257. The name is cut from the end of the stem,
    // which takes "ed" off "-converted": 241 + 8 + 2 + 4 = 255 bytes.
    EXPECT_EQ(second, folder / (std::string(241, 'a') + "-convert-2.jpg"));
    test::writeFile(second, "x");
    EXPECT_EQ(unique(folder.path(), times(e, 125), "png"), folder / (times(e, 125) + ".png"));
    test::writeFile(folder / (times(e, 125) + ".png"), "x");
    // 125 two-byte characters plus ".png" is 254 bytes and fits. Adding "-2" makes 256, so one
    // whole character goes, leaving 248 + 2 + 4 = 254.
    EXPECT_EQ(unique(folder.path(), times(e, 125), "png"), folder / (times(e, 124) + "-2.png"));
}

}  // namespace
}  // namespace qivo
