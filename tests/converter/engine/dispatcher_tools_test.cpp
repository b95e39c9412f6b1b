/*
 * Tests conversions that go through outside tools for documents, audio and video. Inputs are
 * generated with ffmpeg's lavfi sources or written directly into each test's temporary folder.
 * Outputs are checked with ffprobe for container, codec and streams, or by reading their text.
 * Failures are checked for their exact or single-line message and for leaving no target file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "converter/engine/convert_group.h"
#include "converter/engine/converter.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::messageOf;
using qivo::test::TempFolder;

namespace {

void ffmpeg(const std::vector<std::string>& arguments) {
    // Hides the banner, logs errors only, and uses -y to overwrite an existing target without
    // asking.
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto result = test::tool("ffmpeg", all);
    // A non-zero status fails the test, with ffmpeg's error output attached.
    ASSERT_EQ(result.status, 0) << result.err;
}

std::string probe(const fs::path& file, const std::string& entries) {
    // noprint_wrappers=1 and nokey=1 print only the values, one per line, so a single stream gives
    // for example "aac\n".
    const auto result =
        test::tool("ffprobe", {"-v", "error", "-show_entries", entries, "-of",
                               "default=noprint_wrappers=1:nokey=1", file.native()});
    // Only standard output is returned and the status is not checked, so a failed probe shows up
    // as an empty or unexpected string.
    return result.out;
}

class DispatcherTools : public ::testing::Test {
protected:
    TempFolder place;
};

}  // namespace

TEST_F(DispatcherTools, DocumentsGoThroughTheDocumentTool) {
    test::writeFile(place / "notes.md", "# not accepted");
    // Markdown is not an accepted document input, and it is refused with the list of accepted
    // kinds.
    EXPECT_EQ(messageOf([&] {
                  converter::convert(place / "notes.md", place / "notes-converted.docx",
                                     ConvertGroup::documents, "docx", 0.9);
              }),
              "Choose a text document: TXT, RTF, HTML, DOC, DOCX or ODT.");

    // The upper-case .HTM extension is accepted, and the converted text must keep the escaped
    // multi-byte characters unchanged.
    test::writeFile(place / "page.HTM",
                    "<html><body><p>Caf\xC3\xA9 cr\xC3\xA8me</p></body></html>");
    const auto written = converter::convert(place / "page.HTM", place / "page-converted.txt",
                                            ConvertGroup::documents, "txt", 0.9);
    EXPECT_EQ(written, std::vector<fs::path>{place / "page-converted.txt"});
    EXPECT_NE(test::readFile(place / "page-converted.txt").find("Caf\xC3\xA9 cr\xC3\xA8me"),
              std::string::npos);

    test::writeFile(place / "broken.docx", "PK\x03\x04 this is not a document");
    // A damaged file and a missing one must each fail with a single non-empty line and leave no
    // target.
    for (const char* input : {"broken.docx", "missing.docx"}) {
        const std::string message = messageOf([&] {
            converter::convert(place / input, place / "out-converted.odt", ConvertGroup::documents,
                               "odt", 0.9);
        });
        EXPECT_NE(message, "<no error>") << input;
        EXPECT_FALSE(message.empty()) << input;
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one trimmed sentence";
        EXPECT_FALSE(fs::exists(place / "out-converted.odt"));
    }
}

TEST_F(DispatcherTools, AudioGoesThroughTheAudioToolWithItsArguments) {
    // A one-second 440 Hz sine at 44100 Hz, written as FLAC to serve as the input.
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ar", "44100",
            (place / "tone.flac").native()});
    const struct {
        std::string ext, format, codec;
    } cases[] = {{"wav", "wav", "pcm_s16le"},
                 {"aiff", "aiff", "pcm_s16be"},
                 {"caf", "caf", "pcm_s16le"},
                 {"m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac"}};
    // For m4a, ffprobe reports the whole MP4 family name with AAC inside. The other formats hold
    // 16-bit PCM, which is big-endian only for AIFF.
    for (const auto& c : cases) {
        const fs::path target = place / ("tone-converted." + c.ext);
        EXPECT_EQ(converter::convert(place / "tone.flac", target, ConvertGroup::audio, c.ext, 0.9),
                  std::vector<fs::path>{target});
        EXPECT_EQ(probe(target, "format=format_name"), c.format + "\n") << c.ext;
        EXPECT_EQ(probe(target, "stream=codec_name"), c.codec + "\n") << c.ext;
    }
    // After the loop, the AAC file must report a bit rate.
    EXPECT_EQ(probe(place / "tone-converted.m4a", "stream=bit_rate").empty(), false);
}

TEST_F(DispatcherTools, VideoGoesThroughTheMediaExporter) {
    // clip.mp4 has H.264 video with AAC audio, silent.mp4 has video only, and notes.txt is not
    // media.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
            "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", "-shortest",
            (place / "clip.mp4").native()});
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264",
            (place / "silent.mp4").native()});
    test::writeFile(place / "notes.txt", "not media");

    const fs::path sound = place / "clip-converted.m4a";
    // Exporting to m4a keeps only the audio stream.
    EXPECT_EQ(converter::convert(place / "clip.mp4", sound, ConvertGroup::video, "m4a", 0.9),
              std::vector<fs::path>{sound});
    EXPECT_EQ(probe(sound, "stream=codec_type"), "audio\n");
    const fs::path movie = place / "clip-converted.mov";
    EXPECT_EQ(converter::convert(place / "clip.mp4", movie, ConvertGroup::video, "mov", 0.9),
              std::vector<fs::path>{movie});
    // Exporting to mov keeps both streams, video first and then audio.
    EXPECT_EQ(probe(movie, "stream=codec_name"), "h264\naac\n");

    // A file with no audio cannot become m4a, and neither of these failures leaves its target
    // behind.
    EXPECT_EQ(messageOf([&] {
                  converter::convert(place / "silent.mp4", place / "silent-converted.m4a",
                                     ConvertGroup::video, "m4a", 0.9);
              }),
              "This file cannot be exported to M4A on this Mac.");
    EXPECT_EQ(messageOf([&] {
                  converter::convert(place / "notes.txt", place / "notes-converted.mp4",
                                     ConvertGroup::video, "mp4", 0.9);
              }),
              "This media cannot be exported by macOS.");
    EXPECT_FALSE(fs::exists(place / "silent-converted.m4a"));
    EXPECT_FALSE(fs::exists(place / "notes-converted.mp4"));
}
