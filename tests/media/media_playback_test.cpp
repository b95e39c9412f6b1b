/*
 * Exercises the playback decoder from platform::media().openPlaybackDecoder. It takes a path, the
 * wanted sound format, a largest picture size and a last argument left empty here. Tests pull
 * chunks with next() until it returns nothing, sorting them into pictures and sound. They check
 * times and pixel colours after seeks, fitting and rotation of pictures, conversion of sound to
 * the output's rate and channels, and errors that name the file.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "platform/media.h"
#include "platform/system.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/test_support.h"

using namespace qivo;
using qivo::platform::PlaybackChunk;
using qivo::test::TempFolder;

namespace {

std::array<int, 3> pixel(const platform::Bitmap& bitmap, int x, int y) {
    // RGBA at 4 bytes per pixel with rows packed at width × 4 bytes; alpha is dropped.
    const size_t at = (static_cast<size_t>(y) * bitmap.width + x) * 4;
    return {bitmap.rgba[at], bitmap.rgba[at + 1], bitmap.rgba[at + 2]};
}

// A tolerance of 40 per channel allows for colour shifts from lossy encoding.
bool near(std::array<int, 3> actual, std::array<int, 3> expected) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > 40)
            return false;
    return true;
}

// The next picture the decoder makes (sound before it is passed over).
std::optional<PlaybackChunk> nextPicture(platform::PlaybackDecoder& decoder) {
    // Sound chunks are consumed and dropped while looking for a picture; end of stream gives
    // nullopt.
    while (auto chunk = decoder.next())
        if (chunk->kind == PlaybackChunk::Kind::picture)
            return chunk;
    return std::nullopt;
}

// Where the decoder's sound starts and how many seconds of it are left.
std::pair<double, double> soundLeft(platform::PlaybackDecoder& decoder, platform::SoundSpec spec) {
    // -1 marks that no sound chunk has been seen yet.
    double start = -1;
    size_t samples = 0;
    while (auto chunk = decoder.next()) {
        if (chunk->kind != PlaybackChunk::Kind::sound)
            continue;
        if (start < 0)
            start = chunk->time;
        samples += chunk->samples.size();
    }
    // samples counts every channel's values, so it is divided by both channels and rate: 192,000
    // values at 48000 Hz stereo make 2.0 s.
    return {start, static_cast<double>(samples) / spec.channels / spec.rate};
}

// Red for the first second, then blue, with a tone throughout.
std::filesystem::path redThenBlue(const std::filesystem::path& place) {
    const auto path = place / "clip.mp4";
    // 10 fps, one second per colour, with the sine lasting the full two seconds.
    test::ffmpeg({"-f",
                  "lavfi",
                  "-i",
                  "color=c=red:size=320x180:rate=10:duration=1",
                  "-f",
                  "lavfi",
                  "-i",
                  "color=c=blue:size=320x180:rate=10:duration=1",
                  "-f",
                  "lavfi",
                  "-i",
                  "sine=duration=2",
                  "-filter_complex",
                  "[0][1]concat=n=2[v]",
                  "-map",
                  "[v]",
                  "-map",
                  "2",
                  "-c:v",
                  "libx264",
                  "-pix_fmt",
                  "yuv420p",
                  "-c:a",
                  "aac",
                  path.native()});
    return path;
}

}  // namespace

TEST(MediaPlayback, PicturesAsTheyAreMeantToBeSeenAndFoundAgainBySeeking) {
    TempFolder place;
    const auto clip = redThenBlue(place.path());
    // {0, 0} asks for no sound; 4096 exceeds the clip's size, so pictures come at their own
    // 320x180.
    auto decoder = platform::media().openPlaybackDecoder(clip.native(), {0, 0}, 4096, {});
    EXPECT_TRUE(decoder->hasPicture());
    EXPECT_FALSE(decoder->hasSound()) << "no sound was asked for";
    EXPECT_NEAR(decoder->duration(), 2.0, 0.1);
    auto first = nextPicture(*decoder);
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->time, 0.0, 0.01);
    ASSERT_EQ(first->picture.width, 320);
    ASSERT_EQ(first->picture.height, 180);
    EXPECT_TRUE(near(pixel(first->picture, 160, 90), {255, 0, 0}));

    // A seek shows the picture due at the time asked for, whichever way it goes.
    for (const auto& [time, colour] :
         {std::pair{1.55, std::array{0, 0, 255}}, std::pair{0.45, std::array{255, 0, 0}},
          std::pair{1.0, std::array{0, 0, 255}}}) {
        // 1.55 goes forward into blue, 0.45 back into red, and 1.0 lands on the first blue frame.
        // The reported time must match the request within 10 ms, even between the 0.1 s frames.
        decoder->seek(time);
        auto shown = nextPicture(*decoder);
        ASSERT_TRUE(shown) << time;
        EXPECT_NEAR(shown->time, time, 0.01);
        EXPECT_TRUE(near(pixel(shown->picture, 160, 90), colour)) << time;
    }

    // Fitted, never enlarged.
    decoder = platform::media().openPlaybackDecoder(clip.native(), {0, 0}, 160, {});
    first = nextPicture(*decoder);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->picture.width, 160);
    EXPECT_EQ(first->picture.height, 90);

    // Stored turned a quarter (as phones record upright video): shown upright.
    test::ffmpeg({"-i", clip.native(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                  (place / "turned.mov").native()});
    decoder =
        platform::media().openPlaybackDecoder((place / "turned.mov").native(), {0, 0}, 4096, {});
    first = nextPicture(*decoder);
    ASSERT_TRUE(first);
    // The quarter turn swaps width and height.
    EXPECT_EQ(first->picture.width, 180);
    EXPECT_EQ(first->picture.height, 320);
}

TEST(MediaPlayback, SoundAtTheRateAndChannelsOfTheOutputFromWhereverItIsSought) {
    TempFolder place;
    test::writeTone(place / "tone.wav", 44100, 1, 2.0);
    test::ffmpeg(
        {"-i", (place / "tone.wav").native(), "-c:a", "pcm_s16be", (place / "tone.caf").native()});
    // The mono 44100 Hz files must come out as 48000 Hz stereo.
    const platform::SoundSpec spec{48000, 2};
    for (const char* name : {"tone.wav", "tone.caf"}) {
        // A picture size of 0 for files that hold only sound.
        auto decoder = platform::media().openPlaybackDecoder((place / name).native(), spec, 0, {});
        EXPECT_TRUE(decoder->hasSound()) << name;
        EXPECT_FALSE(decoder->hasPicture()) << name;
        EXPECT_NEAR(decoder->duration(), 2.0, 0.05) << name;
        auto [start, seconds] = soundLeft(*decoder, spec);
        EXPECT_NEAR(start, 0.0, 0.01) << name;
        EXPECT_NEAR(seconds, 2.0, 0.05) << name;

        // After the seek, only the sound after 1.25 s remains: 0.75 s.
        decoder->seek(1.25);
        std::tie(start, seconds) = soundLeft(*decoder, spec);
        EXPECT_NEAR(start, 1.25, 0.01) << name;
        EXPECT_NEAR(seconds, 0.75, 0.05) << name;
    }

    // The sound of a video, beside its pictures.
    const auto clip = redThenBlue(place.path());
    auto decoder = platform::media().openPlaybackDecoder(clip.native(), spec, 640, {});
    EXPECT_TRUE(decoder->hasSound());
    EXPECT_TRUE(decoder->hasPicture());
    decoder->seek(1.0);
    // The video's sound from 1.0 s on, about one second of it; the start may be off by up to 30
    // ms.
    const auto [start, seconds] = soundLeft(*decoder, spec);
    EXPECT_NEAR(start, 1.0, 0.03);
    EXPECT_NEAR(seconds, 1.0, 0.1);
}

TEST(MediaPlayback, AFileThatCannotBePlayedSaysSoByName) {
    TempFolder place;
    // Each bad file, and one that does not exist, must fail with a PlatformError whose message
    // holds the file's name.
    test::writeFile(place / "noise.mp4", "this is not a video");
    test::writeFile(place / "broken.wav", "RIFF this is no sound at all");
    for (const char* name : {"noise.mp4", "broken.wav", "missing.mp4"}) {
        try {
            platform::media().openPlaybackDecoder((place / name).native(), {48000, 2}, 512, {});
            ADD_FAILURE() << name << " opened";
        } catch (const platform::PlatformError& error) {
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
    }
    // Sound that is not wanted still makes a file playable: a clock plays it.
    test::writeTone(place / "tone.wav", 44100, 1, 0.5);
    const auto decoder =
        platform::media().openPlaybackDecoder((place / "tone.wav").native(), {0, 0}, 0, {});
    EXPECT_FALSE(decoder->hasSound());
    EXPECT_FALSE(decoder->hasPicture());
    EXPECT_NEAR(decoder->duration(), 0.5, 0.05);
}
