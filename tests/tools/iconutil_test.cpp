/*
 * Runs the iconutil tool as a child process against an icon set in a temporary folder. A
 * successful run must leave a target that starts with the icns magic and no other file beside it.
 * Each kind of broken set must fail with a single line naming its problem and leave the old
 * target. Each malformed command line must fail with the usage text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/tools.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/support/test_support.h"

namespace qivo {
namespace {

// The icon tool on its own: the converter's tests cover a successful run end to end.
class IconTool : public ::testing::Test {
protected:
    // Ten solid blue PNGs, each at the exact size its name requires, and a target holding known
    // text, so any write to it would show.
    void SetUp() override {
        const std::pair<const char*, int> files[] = {
            {"icon_16x16.png", 16},    {"icon_16x16@2x.png", 32},
            {"icon_32x32.png", 32},    {"icon_32x32@2x.png", 64},
            {"icon_128x128.png", 128}, {"icon_128x128@2x.png", 256},
            {"icon_256x256.png", 256}, {"icon_256x256@2x.png", 512},
            {"icon_512x512.png", 512}, {"icon_512x512@2x.png", 1024},
        };
        std::filesystem::create_directory(m_iconset);
        for (const auto& [name, pixels] : files)
            test::writePng(test::filled(pixels, pixels, test::blue), m_iconset / name);
        test::writeFile(m_target, "previous icon");
    }

    platform::ProcessResult iconutil(const std::vector<std::string>& args) {
        return platform::runProcess(platform::toolPath("iconutil"), args);
    }
    platform::ProcessResult pack() {
        return iconutil({"-c", "icns", m_iconset.string(), "-o", m_target.string()});
    }

    // Declared first, because members are built in declaration order and the two paths below are
    // made from it.
    test::TempFolder m_folder;
    std::filesystem::path m_iconset = m_folder / "app.iconset";
    std::filesystem::path m_target = m_folder / "app.icns";
};

TEST_F(IconTool, ReplacesTheTargetWholeOnSuccess) {
    const auto result = pack();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(test::readFile(m_target).substr(0, 4), "icns");
    // Exactly two entries, the icon set folder and the target, so no temporary file is left over.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()), {}), 2);
}

TEST_F(IconTool, RefusesABrokenIconsetAndKeepsTheTarget) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* mentions;
    };
    const Case cases[] = {
        {"missing", [](auto& set) { std::filesystem::remove(set / "icon_128x128.png"); },
         "icon_128x128.png"},
        {"wrong size",
         [](auto& set) { test::writePng(test::filled(16, 16, test::red), set / "icon_32x32.png"); },
         "is 16 × 16 pixels; it must be 32 × 32"},
        {"truncated",
         [](auto& set) {
             const auto whole = test::readFile(set / "icon_512x512.png");
             test::writeFile(set / "icon_512x512.png", whole.substr(0, whole.size() / 2));
         },
         "icon_512x512.png"},
        {"not a png", [](auto& set) { test::writeFile(set / "icon_16x16@2x.png", "GIF89a"); },
         "icon_16x16@2x.png"},
        {"huge",
         [](auto& set) {
             // 3 GiB of nothing: refused by its size, before a byte of it is read.
             std::filesystem::resize_file(set / "icon_256x256.png", std::uintmax_t{3} << 30);
         },
         "is too large for an icon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the set that the previous case spoiled and removed. create_directory does
        // nothing when the folder already exists, as it does for the first case.
        SetUp();
        c.spoil(m_iconset);
        const auto result = pack();
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
        // Exactly one newline: the tool reports one sentence.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(test::readFile(m_target), "previous icon");
        // Removed so the next SetUp starts from an empty folder; the target is left as written.
        std::filesystem::remove_all(m_iconset);
    }
}

TEST_F(IconTool, RejectsOtherCommandLines) {
    // No arguments, no -o, a type other than icns, and -o without a value.
    const std::vector<std::string> lines[] = {
        {},
        {"-c", "icns", m_iconset.string()},
        {"-c", "iconset", m_iconset.string(), "-o", m_target.string()},
        {"-c", "icns", m_iconset.string(), "-o"},
    };
    for (const auto& args : lines) {
        const auto result = iconutil(args);
        EXPECT_NE(result.status, 0);
        // rfind at position 0 checks that the error starts with the usage text.
        EXPECT_EQ(result.err.rfind("Usage: iconutil", 0), 0u) << result.err;
    }
    // None of the refused command lines may touch the target.
    EXPECT_EQ(test::readFile(m_target), "previous icon");
}

}  // namespace
}  // namespace qivo
