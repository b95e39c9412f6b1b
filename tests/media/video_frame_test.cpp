/*
 * Checks that firstVideoFrame turns a clip's first picture into an RGBA bitmap. It checks that the
 * picture is fitted within a size limit without being enlarged, and that a quarter-turn rotation
 * tag is honoured. Audio, non-video and missing files must give an empty bitmap. Clips are made
 * with ffmpeg in a temporary folder.
 */
#include "platform/video_frame.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/media/media_fixtures.h"
#include "tests/support/test_support.h"

using namespace qivo;
using qivo::test::TempFolder;

namespace {

// Reads one pixel's red, green and blue from rows packed at four bytes per pixel. At (160, 90) in
// a 320-wide bitmap the offset is (90·320+160)·4 = 115840. Alpha is ignored.
std::array<int, 3> pixel(const platform::Bitmap& bitmap, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * bitmap.width + x) * 4;
    return {bitmap.rgba[at], bitmap.rgba[at + 1], bitmap.rgba[at + 2]};
}

// Allows each channel to differ by up to 40, since H.264 with 4:2:0 colour does not give pure red
// back exactly.
bool near(std::array<int, 3> actual, std::array<int, 3> expected) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > 40)
            return false;
    return true;
}

}  // namespace

TEST(VideoFrame, TheFirstPictureAsItIsMeantToBeSeen) {
    TempFolder place;
    // Red for the first second, then blue: the first frame is red.
    test::ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=320x180:rate=10:duration=1", "-f", "lavfi",
                  "-i", "color=c=blue:size=320x180:rate=10:duration=1", "-filter_complex",
                  "[0][1]concat=n=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                  (place / "clip.mp4").native()});
    platform::Bitmap frame = platform::firstVideoFrame((place / "clip.mp4").native(), 4096);
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 180);
    EXPECT_TRUE(near(pixel(frame, 160, 90), {255, 0, 0}));

    // Fitted, never enlarged.
    frame = platform::firstVideoFrame((place / "clip.mp4").native(), 160);
    // The limit 160 halves the 320×180 frame to 160×90, keeping its shape, while 4096 left it at
    // its own size.
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 90);

    // Stored turned a quarter (as phones record upright video): shown upright.
    test::ffmpeg({"-i", (place / "clip.mp4").native(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                  (place / "turned.mov").native()});
    frame = platform::firstVideoFrame((place / "turned.mov").native(), 4096);
    // The quarter-turn tag swaps the displayed sides, so 320×180 comes back as 180×320.
    EXPECT_EQ(frame.width, 180);
    EXPECT_EQ(frame.height, 320);
}

TEST(VideoFrame, NoPictureGivesAnEmptyBitmap) {
    TempFolder place;
    test::writeTone(place / "tone.wav", 44100, 1, 0.5);
    test::writeFile(place / "noise.mp4", "this is not a video");
    for (const char* name : {"tone.wav", "noise.mp4", "missing.mp4"}) {
        const platform::Bitmap frame = platform::firstVideoFrame((place / name).native(), 512);
        EXPECT_EQ(frame.width, 0) << name;
        EXPECT_TRUE(frame.rgba.empty()) << name;
    }
}
