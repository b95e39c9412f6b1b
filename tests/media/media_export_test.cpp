/*
 * Tests platform::media().exportMedia, which writes a media file into an mp4, mov or m4a
 * container. Inputs are generated once per suite: an H.264/AAC clip, an FFV1/PCM Matroska clip at
 * an odd size, a picture-only MP4 and an MP3 song. The checks cover copying streams the container
 * accepts, starting a copy at a key frame, re-encoding the rest as H.264 and AAC, and sound-only
 * M4A. They also cover fixed refusal messages, cancellation through the callable passed last, no
 * overwriting, long names and failed writes. Each failing case must leave the output folder as it
 * was.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/media.h"
#include "platform/system.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/test_support.h"

namespace qivo::test {
namespace {

namespace fs = std::filesystem;
using platform::MediaRefusal;
using platform::PlatformError;

class MediaExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_inputs = new TempFolder();
        const fs::path& dir = s_inputs->path();
        const std::vector<std::string> picture{"-f", "lavfi", "-i", "testsrc=d=1:s=160x120:r=25"};
        const std::vector<std::string> sound{"-f", "lavfi", "-i", "sine=d=1:sample_rate=44100"};
        // Takes args by value so the extra options can be appended before ffmpeg runs.
        auto make = [](std::vector<std::string> args, std::vector<std::string> more) {
            args.insert(args.end(), more.begin(), more.end());
            ffmpeg(args);
        };
        std::vector<std::string> both = picture;
        both.insert(both.end(), sound.begin(), sound.end());
        make(both, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest",
                    (dir / "clip.mp4").string()});
        // Codecs an MP4 cannot hold, at an odd frame size.
        make({"-f", "lavfi", "-i", "testsrc=d=1:s=161x121:r=25", "-f", "lavfi", "-i",
              "sine=d=1:sample_rate=44100"},
             {"-c:v", "ffv1", "-c:a", "pcm_s16le", "-shortest", (dir / "clip.mkv").string()});
        // Pictures only, with no sound stream; used where M4A must refuse.
        make(picture, {"-c:v", "libx264", "-preset", "ultrafast", (dir / "silent.mp4").string()});
        // Sound only, as MP3.
        make(sound, {"-c:a", "libmp3lame", (dir / "song.mp3").string()});
    }
    static void TearDownTestSuite() {
        delete s_inputs;
        s_inputs = nullptr;
    }
    static std::string input(const std::string& name) { return (s_inputs->path() / name).string(); }

    // A path inside the per-test folder, so entries() there sees only the export's files.
    std::string target(const std::string& name) const { return (m_out / name).string(); }

    TempFolder m_out;

private:
    static TempFolder* s_inputs;
};
TempFolder* MediaExportTest::s_inputs = nullptr;

// Takes the Probe by non-const reference because map's operator[] inserts an empty value for a
// missing key, which atof then reads as 0.
double duration(Probe& p) {
    return std::atof(p["format.duration"].c_str());
}

TEST_F(MediaExportTest, CopiesStreamsTheContainerTakesWithoutReencoding) {
    // One hash line per stream: video, then audio.
    const std::vector<std::string> source = streamHashes(input("clip.mp4"));
    ASSERT_EQ(source.size(), 2u);
    for (const std::string ext : {"mov", "mp4"}) {
        SCOPED_TRACE(ext);
        std::string out = target("clip." + ext);
        platform::media().exportMedia(input("clip.mp4"), out, ext, {});
        // Identical packet hashes show the streams were copied, not re-encoded.
        EXPECT_EQ(streamHashes(out), source);
        Probe p = probe(out);
        // The format name is shared by the whole family; the brand tells the file type.
        EXPECT_EQ(p["format.tags.major_brand"], ext == "mov" ? "qt  " : "isom");
        EXPECT_NEAR(duration(p), 1.0, 0.1);
    }
    // MP3 sound goes into an MP4 as it is, too.
    std::string out = target("song.mp4");
    platform::media().exportMedia(input("song.mp3"), out, "mp4", {});
    // The MP3 packets go into the MP4 unchanged.
    EXPECT_EQ(streamHashes(out), streamHashes(input("song.mp3")));
}

TEST_F(MediaExportTest, ACopiedPictureStartsAtAKeyFrame) {
    // A transport stream cut in the middle of a group of pictures, as recordings often are.
    fs::path whole = m_out / "whole.ts";
    // -g 10 puts a key frame every 10 frames and -bf 0 forbids B-frames, so the cut file starts
    // mid-group with a key frame soon after.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=25", "-c:v", "libx264", "-preset",
            "ultrafast", "-g", "10", "-bf", "0", whole.string()});
    std::string bytes = readFile(whole);
    // Transport stream packets are 188 bytes, so the cut is a third of the file rounded down to a
    // packet boundary. For example, 94,000 bytes is 500 packets, a third is 166, and the cut falls
    // at 31,208 bytes.
    std::size_t cut = bytes.size() / 188 / 3 * 188;
    writeFile(m_out / "cut.ts", bytes.substr(cut));

    std::string out = target("cut.mp4");
    platform::media().exportMedia((m_out / "cut.ts").string(), out, "mp4", {});
    platform::ProcessResult packets =
        platform::runProcess("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                         "packet=flags", "-of", "csv=p=0", out});
    ASSERT_EQ(packets.status, 0);
    ASSERT_FALSE(packets.out.empty());
    // csv=p=0 prints only each packet's flags, one line per packet, so the first character must be
    // K, the key-frame flag.
    EXPECT_EQ(packets.out[0], 'K') << packets.out;
}

TEST_F(MediaExportTest, ReencodesCodecsTheContainerRefusesAsH264AndAac) {
    // FFV1 goes into neither container; PCM only into QuickTime, where it stays lossless.
    for (const std::string ext : {"mp4", "mov"}) {
        SCOPED_TRACE(ext);
        std::string out = target("clip." + ext);
        // clip.mkv holds 161x121 FFV1 video with PCM sound.
        platform::media().exportMedia(input("clip.mkv"), out, ext, {});
        Probe p = probe(out);
        ASSERT_EQ(p["format.nb_streams"], "2");
        EXPECT_EQ(p["streams.stream.0.codec_name"], "h264");
        EXPECT_EQ(p["streams.stream.0.pix_fmt"], "yuv420p");
        // 4:2:0 needs even sizes: the odd row and column are dropped.
        EXPECT_EQ(p["streams.stream.0.width"], "160");
        EXPECT_EQ(p["streams.stream.0.height"], "120");
        // 25 frames at 25 fps: the whole second, none dropped.
        EXPECT_EQ(p["streams.stream.0.nb_frames"], "25");
        // MP4 gets AAC, while MOV keeps the PCM as it was.
        EXPECT_EQ(p["streams.stream.1.codec_name"], ext == "mp4" ? "aac" : "pcm_s16le");
        EXPECT_EQ(p["streams.stream.1.sample_rate"], "44100");
        EXPECT_NEAR(duration(p), 1.0, 0.1);
    }
}

TEST_F(MediaExportTest, M4aKeepsOnlyTheSoundAsAac) {
    // Already AAC: copied.
    std::string copied = target("copied.m4a");
    platform::media().exportMedia(input("clip.mp4"), copied, "m4a", {});
    Probe p = probe(copied);
    EXPECT_EQ(p["format.tags.major_brand"], "M4A ");
    EXPECT_EQ(p["format.nb_streams"], "1");
    EXPECT_EQ(p["streams.stream.0.codec_type"], "audio");
    EXPECT_EQ(p["streams.stream.0.codec_name"], "aac");
    // substr(1) drops the stream index, so the copy's audio at index 0 is matched against the
    // source's audio at index 1. "0,a,MD5=…" and "1,a,MD5=…" compare as ",a,MD5=…".
    EXPECT_EQ(streamHashes(copied).at(0).substr(1),
              streamHashes(input("clip.mp4")).at(1).substr(1));

    // PCM: encoded.
    std::string encoded = target("encoded.m4a");
    platform::media().exportMedia(input("clip.mkv"), encoded, "m4a", {});
    Probe q = probe(encoded);
    EXPECT_EQ(q["format.nb_streams"], "1");
    EXPECT_EQ(q["streams.stream.0.codec_name"], "aac");
    EXPECT_NEAR(duration(q), 1.0, 0.1);
}

TEST_F(MediaExportTest, RefusalsUseTheirFixedMessagesAndLeaveNothing) {
    writeFile(m_out / "notes.txt", "not media\n");
    writeFile(m_out / "lines.srt", "1\n00:00:00,000 --> 00:00:01,000\nhello\n");
    std::string clip = readFile(input("clip.mp4"));
    // The first half of a valid MP4, cut short.
    writeFile(m_out / "cut.mp4", clip.substr(0, clip.size() / 2));
    // A playlist naming another file on this machine: FFmpeg on its own would read that file.
    writeFile(m_out / "list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1,\n" +
                                       input("song.mp3") + "\n#EXT-X-ENDLIST\n");
    // Taken once the bad inputs exist, so only new entries count against a case.
    const std::set<std::string> before = entries(m_out.path());

    struct Case {
        std::string input;
        std::string ext;
        std::string message;
    };
    const std::string cannot = "This media cannot be exported by macOS.";
    // Only silent.mp4 to M4A has its own sentence. The other cases, a missing file among them,
    // share the general one.
    const std::vector<Case> cases = {
        {input("silent.mp4"), "m4a", "This file cannot be exported to M4A on this Mac."},
        {(m_out / "notes.txt").string(), "mp4", cannot},
        {(m_out / "cut.mp4").string(), "mov", cannot},
        {(m_out / "lines.srt").string(), "mp4", cannot},
        {(m_out / "missing.mp4").string(), "mp4", cannot},
        {(m_out / "list.m3u8").string(), "m4a", cannot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.ext);
        try {
            platform::media().exportMedia(c.input, target("out." + c.ext), c.ext, {});
            ADD_FAILURE() << "exported";
        } catch (const MediaRefusal& refusal) {
            // The message must match exactly, not merely contain the text.
            EXPECT_EQ(std::string(refusal.what()), c.message);
        }
        EXPECT_EQ(entries(m_out.path()), before);
    }
}

TEST_F(MediaExportTest, CancellationStopsTheExportAndLeavesNothing) {
    // Cancelled at once, and part-way through (after some packets were written).
    for (int packets : {0, 20}) {
        SCOPED_TRACE(packets);
        for (const std::string ext : {"mp4", "m4a"}) {
            // asked counts calls to the callback, which answers true from call packets + 1 on.
            // That means at once for 0 and on the 21st call for 20.
            int asked = 0;
            try {
                platform::media().exportMedia(input("clip.mkv"), target("out." + ext), ext,
                                              [&] { return ++asked > packets; });
                ADD_FAILURE() << "not cancelled";
            } catch (const PlatformError& error) {
                // Cancellation arrives as a PlatformError carrying ECANCELED.
                EXPECT_EQ(error.code().value(), ECANCELED);
            }
            // Shows the callback kept being consulted until it asked to stop.
            EXPECT_GT(asked, packets);
            EXPECT_TRUE(entries(m_out.path()).empty());
        }
    }
}

TEST_F(MediaExportTest, NeverReplacesAnExistingFile) {
    writeFile(m_out / "taken.mov", "mine");
    try {
        platform::media().exportMedia(input("clip.mp4"), target("taken.mov"), "mov", {});
        ADD_FAILURE() << "replaced";
    } catch (const PlatformError& error) {
        // An existing target gives a PlatformError with EEXIST.
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    EXPECT_EQ(readFile(m_out / "taken.mov"), "mine");
    // Neither a replacement nor a temporary file may be left.
    EXPECT_EQ(entries(m_out.path()), std::set<std::string>{"taken.mov"});
}

TEST_F(MediaExportTest, WritesATargetWithTheLongestNameAFolderTakes) {
    // 251 characters plus ".mp4" make 255 bytes, the usual limit for one name.
    std::string name = std::string(251, 'n') + ".mp4";
    platform::media().exportMedia(input("clip.mp4"), target(name), "mp4", {});
    EXPECT_EQ(entries(m_out.path()), std::set<std::string>{name});
}

TEST_F(MediaExportTest, AFailedWriteLeavesNothing) {
    // The target's folder does not exist: nothing can be written anywhere.
    EXPECT_THROW(
        platform::media().exportMedia(input("clip.mp4"), target("gone/clip.mp4"), "mp4", {}),
        PlatformError);
    // m_out itself must stay empty too.
    EXPECT_TRUE(entries(m_out.path()).empty());
}

}  // namespace
}  // namespace qivo::test
