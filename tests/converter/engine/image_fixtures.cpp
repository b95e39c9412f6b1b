/*
 * Builds and inspects small RGBA bitmaps for the converter tests, saves them as PNG through the
 * platform media layer, and decodes files back through the converter's own image pipeline. It also
 * reads PNG dimensions from raw bytes and runs command-line tools such as ffmpeg. Pixels are
 * stored four bytes each, row by row, so filled, paint and at all find a pixel at byte (y * width
 * + x) * 4.
 */
#include "tests/converter/engine/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "converter/engine/image_pipeline.h"
#include "platform/media.h"

namespace qivo::test {

platform::Bitmap filled(int width, int height, Rgba colour) {
    platform::Bitmap bitmap{width, height, {}};
    // The byte count is computed in size_t so large pictures cannot overflow int; for example, 100
    // × 50 pixels needs 100 * 50 * 4 = 20000 bytes.
    bitmap.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    paint(bitmap, 0, 0, width, height, colour);
    return bitmap;
}

void paint(platform::Bitmap& bitmap, int x0, int y0, int x1, int y1, Rgba colour) {
    // There is no bounds check here, so the rectangle must lie inside the bitmap; an empty range
    // such as x0 == x1 paints nothing.
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            std::memcpy(&bitmap.rgba[(static_cast<size_t>(y) * bitmap.width + x) * 4],
                        colour.data(), 4);
    }
}

Rgba at(const platform::Bitmap& bitmap, int x, int y) {
    Rgba pixel{};
    // Reading through rgba.at means a coordinate outside the picture throws std::out_of_range
    // instead of reading past the buffer.
    std::memcpy(pixel.data(), &bitmap.rgba.at((static_cast<size_t>(y) * bitmap.width + x) * 4), 4);
    return pixel;
}

bool near(Rgba actual, Rgba expected, int tolerance) {
    for (size_t i = 0; i < 4; ++i) {
        // The channels are compared as int so the difference can be negative; for example, 0
        // against 255 gives abs(-255) = 255, well over the default tolerance of 12.
        if (std::abs(int{actual[i]} - int{expected[i]}) > tolerance)
            return false;
    }
    return true;
}

void writePng(const platform::Bitmap& bitmap, const std::filesystem::path& path) {
    // ASSERT_TRUE inside a void helper only returns from writePng, so the calling test goes on
    // after a failed write.
    ASSERT_TRUE(platform::media().encodeFile(platform::media().imageFromBitmap(bitmap),
                                             path.string(), "public.png", 1.0));
}

platform::Bitmap decode(const std::filesystem::path& path) {
    return images::decode(path).toBitmap();
}

platform::ProcessResult tool(const std::string& program, const std::vector<std::string>& args) {
    return platform::runProcess(program, args);
}

std::array<std::uint32_t, 2> pngSize(const std::uint8_t* data, size_t length) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A PNG needs at least 24 bytes here: an 8-byte signature, a 4-byte chunk length, the "IHDR"
    // type at 12, the width at 16 and the height at 20.
    if (length < 24 || std::memcmp(data, signature, 8) != 0 ||
        std::memcmp(data + 12, "IHDR", 4) != 0)
        return {0, 0};
    // Reads four bytes as a big-endian unsigned number, which is how PNG stores the IHDR width and
    // height.
    auto big = [&](size_t at) {
        return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
               std::uint32_t{data[at + 2]} << 8 | std::uint32_t{data[at + 3]};
    };
    return {big(16), big(20)};
}

void writeVideo(const std::filesystem::path& path, int seconds) {
    // Uses ffmpeg's lavfi test source for the moving picture; -y overwrites an existing file and
    // -nostdin keeps ffmpeg from waiting on input, and on failure ffmpeg's stderr becomes the
    // assertion message.
    const auto made =
        tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=640x360:rate=25:duration=" + std::to_string(seconds), "-c:v",
                        "mjpeg", "-q:v", "5", path.native()});
    ASSERT_EQ(made.status, 0) << made.err;
}

}  // namespace qivo::test
