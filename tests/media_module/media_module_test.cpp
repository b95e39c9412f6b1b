#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/pdf.h"
#include "platform/system.h"
#include "tests/support/test_support.h"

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

TEST(MediaModule, LoadsOnFirstCallAndKeepsItsArguments) {
    EXPECT_FALSE(loaded("libqivo-media.so"));
    EXPECT_FALSE(loaded("libvips.so"));
    EXPECT_FALSE(loaded("libpoppler"));
    EXPECT_FALSE(loaded("libavcodec"));
    // The first call passes floating-point arguments, which the loader must not disturb.
    const auto size = platform::pdfRenderSize(612.0, 792.0, 90);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (platform::PixelSize{1584, 1224}));
    EXPECT_TRUE(loaded("libqivo-media.so"));
    EXPECT_EQ(platform::pdfRenderSize(-1.0, 10.0, 0), std::nullopt);
}

TEST(MediaModule, ImagesGoThroughAndBack) {
    // A 3 × 2 picture, encoded by the module and decoded again: objects, strings and a quality
    // cross in both directions.
    const std::vector<std::uint8_t> rgb(3 * 2 * 3, 200);
    const auto image = platform::Image::fromRgb(3, 2, rgb.data(), [] {});
    ASSERT_TRUE(platform::canEncode("public.png"));
    TempFolder folder;
    const std::string path = (folder / "picture.png").string();
    ASSERT_TRUE(platform::encodeFile(image, path, "public.png", 0.8));
    const auto decoded = platform::decodeThumbnail(path, 100);
    ASSERT_EQ(decoded.status, platform::DecodeStatus::decoded);
    EXPECT_EQ(decoded.image->width(), 3);
    EXPECT_EQ(decoded.image->height(), 2);
    EXPECT_TRUE(loaded("libvips.so"));
}

TEST(MediaModule, ErrorsReachTheCaller) {
    TempFolder folder;
    writeFile(folder / "not.pdf", "plain text, not a PDF");
    const std::string text = (folder / "not.pdf").string();
    EXPECT_THROW({ platform::PdfDocument document(text); }, platform::PlatformError);
    EXPECT_EQ(platform::decodeThumbnail((folder / "missing.png").string(), 100).status,
              platform::DecodeStatus::unreadable);
}

}  // namespace
}  // namespace qivo::test
