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
    EXPECT_EQ(unique(folder.path(), "a", "txt"), folder / "a-12.txt");
}

}  // namespace
}  // namespace qivo
