#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media.h"
#include "platform/system.h"
#include "tests/support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
// This is the one test program with libraries loaded by dlopen, whose thread-local storage is
// dynamic: the sanitizer's tracking of it (GCC 12) now and then records a block wrongly, and
// the leak check at exit crashes on it. The leak check finds those blocks through each thread's
// own records without it.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

namespace qivo::test {
namespace {

// Whether a shared object whose file name contains `name` is loaded in this process.
bool loaded(const std::string& name) {
    struct Search {
        const std::string* name;
        bool found;
    } search{&name, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            if (info->dlpi_name &&
                std::string(info->dlpi_name).find(*search->name) != std::string::npos)
                search->found = true;
            return 0;
        },
        &search);
    return search.found;
}

// Each test runs in a process of its own, so each sees the module's first load.

TEST(MediaModule, LoadsOnFirstCallAndNotBefore) {
    for (const char* library :
         {"libqivo-media.so", "libvips.so", "libpoppler", "libcairo", "libavcodec", "libavformat"})
        EXPECT_FALSE(loaded(library)) << library;
    platform::Media& media = platform::media();
    EXPECT_TRUE(loaded("libqivo-media.so"));
    EXPECT_EQ(&platform::media(), &media);
    // The module answers: a picture made, fitted and encoded there.
    const std::vector<std::uint8_t> rgb(4 * 2 * 3, 90);
    const auto image = media.imageFromRgb(4, 2, rgb.data(), [] {});
    const auto canvas = media.squareCanvas(image, 8);
    ASSERT_TRUE(canvas.has_value());
    EXPECT_EQ(canvas->width(), 8);
    const auto jpeg = media.encodeMemory(image, "public.jpeg", 0.25);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_TRUE(platform::embeddableJpeg(*jpeg).has_value());
}

// Starting the image library adds nothing to the environment (see settleEnvironment): adding
// a variable moves the environment's table under any other thread reading it.
TEST(MediaModule, StartingLeavesTheEnvironmentAsItWas) {
    std::vector<std::string> before;
    for (char** entry = environ; *entry; ++entry)
        before.emplace_back(*entry);
    char** const table = environ;
    const std::vector<std::uint8_t> rgb(2 * 2 * 3, 10);
    platform::Media& media = platform::media();
    ASSERT_TRUE(media.encodeMemory(media.imageFromRgb(2, 2, rgb.data(), [] {}), "public.png", 1)
                    .has_value());
    ASSERT_TRUE(loaded("libvips.so"));
    EXPECT_EQ(environ, table);
    std::vector<std::string> after;
    for (char** entry = environ; *entry; ++entry)
        after.emplace_back(*entry);
    EXPECT_EQ(after, before);
}

TEST(MediaModule, ImagesGoThroughAndBack) {
    // A 3 × 2 picture, encoded by the module and decoded again: objects, strings and a quality
    // cross in both directions.
    const std::vector<std::uint8_t> rgb(3 * 2 * 3, 200);
    platform::Media& media = platform::media();
    const auto image = media.imageFromRgb(3, 2, rgb.data(), [] {});
    ASSERT_TRUE(media.canEncode("public.png"));
    TempFolder folder;
    const std::string path = (folder / "picture.png").string();
    ASSERT_TRUE(media.encodeFile(image, path, "public.png", 0.8));
    const auto decoded = media.decodeThumbnail(path, 100);
    ASSERT_EQ(decoded.status, platform::DecodeStatus::decoded);
    EXPECT_EQ(decoded.image->width(), 3);
    EXPECT_EQ(decoded.image->height(), 2);
    EXPECT_TRUE(loaded("libvips.so"));
}

TEST(MediaModule, ErrorsReachTheCaller) {
    TempFolder folder;
    writeFile(folder / "not.pdf", "plain text, not a PDF");
    const std::string text = (folder / "not.pdf").string();
    EXPECT_THROW(platform::media().openPdf(text), platform::PlatformError);
    EXPECT_EQ(platform::media().decodeThumbnail((folder / "missing.png").string(), 100).status,
              platform::DecodeStatus::unreadable);
    EXPECT_THROW(platform::media().exportMedia(text, (folder / "out.mp4").string(), "mp4", {}),
                 platform::MediaRefusal);
}

}  // namespace
}  // namespace qivo::test
