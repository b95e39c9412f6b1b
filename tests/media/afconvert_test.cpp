/*
 * Runs the bundled afconvert tool as a separate process and checks its results with ffprobe and
 * ffmpeg. Inputs in several containers, rates and channel counts are generated once per suite into
 * a shared temporary folder. Each test writes into its own m_out folder, so listing that folder
 * shows only what the tool left. The tests cover pairing each input with each output type in
 * kOutputs, sample-exact PCM, resampling limits and the AAC bit rate. They also cover sound taken
 * from a video, one-line refusals that leave no file, clean-up after SIGTERM, and refusal to
 * overwrite.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/test_support.h"

namespace qivo::test {
namespace {

namespace fs = std::filesystem;

// Finds the tool relative to the running test binary through /proc/self/exe, in ../libexec/qivo
// beside the binary's folder. lexically_normal folds the ".." by text, without touching the disk.
std::string toolPath() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "../libexec/qivo/afconvert")
        .lexically_normal()
        .string();
}

// Returns the tool's exit status and captured output; its stderr text is in err.
platform::ProcessResult afconvert(const std::vector<std::string>& arguments) {
    return platform::runProcess(toolPath(), arguments);
}

// Inputs shared by the tests of this file, made once.
class AfconvertTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The folder is on the heap so it outlives every
    // test, and TearDownTestSuite deletes it. Each lavfi input is one second of a 330 Hz sine at
    // the rate named in it.
    static void SetUpTestSuite() {
        s_inputs = new TempFolder();
        const fs::path& dir = s_inputs->path();
        // A one-second, 44100 Hz stereo 16-bit tone written by hand rather than by ffmpeg.
        writeTone(dir / "tone.wav", 44100, 2, 1.0);
        ffmpeg({"-f", "lavfi", "-i", "sine=f=330:d=1:sample_rate=44100", "-ac", "2", "-c:a",
                "libmp3lame", (dir / "tone.mp3").string()});
        ffmpeg({"-f", "lavfi", "-i", "sine=f=330:d=1:sample_rate=48000", "-ac", "1",
                (dir / "tone.flac").string()});
        ffmpeg({"-f", "lavfi", "-i", "sine=f=330:d=1:sample_rate=22050", "-ac", "2", "-c:a",
                "libvorbis", (dir / "tone.ogg").string()});
        // Six channels, to see the layout kept.
        ffmpeg({"-f", "lavfi", "-i", "sine=f=330:d=1:sample_rate=48000", "-af",
                "channelmap=0|0|0|0|0|0:5.1", (dir / "surround.flac").string()});
    }
    static void TearDownTestSuite() {
        delete s_inputs;
        s_inputs = nullptr;
    }
    static fs::path input(const std::string& name) { return s_inputs->path() / name; }

    // A fresh output folder for each test, so entries() in it sees only the tool's files.
    TempFolder m_out;

private:
    static TempFolder* s_inputs;
};
TempFolder* AfconvertTest::s_inputs = nullptr;

// One output type: the tool flags that request it, and what ffprobe must then report for the
// written file.
struct Output {
    std::string ext;
    std::vector<std::string> flags;
    std::string format;  // ffprobe's format_name
    std::string codec;
    std::string sampleFormat;
    std::string brand;  // of MPEG-4 family files, whose format name is shared
};

// "M4A " carries a trailing space as a four-character code. The other types carry no major_brand
// tag, and their expected empty string matches what Probe's operator[] gives for a missing key.
const std::vector<Output> kOutputs = {
    {"wav", {"-f", "WAVE", "-d", "LEI16"}, "wav", "pcm_s16le", "s16", ""},
    {"aiff", {"-f", "AIFF", "-d", "BEI16"}, "aiff", "pcm_s16be", "s16", ""},
    {"caf", {"-f", "caff", "-d", "LEI16"}, "caf", "pcm_s16le", "s16", ""},
    {"m4a",
     {"-f", "m4af", "-d", "aac", "-b", "256000"},
     "mov,mp4,m4a,3gp,3g2,mj2",
     "aac",
     "fltp",
     "M4A "},
};

// Five inputs by four outputs make 20 conversions. Each output must keep its input's rate and
// channel count, including the six-channel FLAC.
TEST_F(AfconvertTest, WritesEveryOutputFromEveryInputKeepingRateChannelsAndDuration) {
    struct Input {
        std::string name;
        std::string rate;
        std::string channels;
    };
    const std::vector<Input> inputs = {{"tone.wav", "44100", "2"},
                                       {"tone.mp3", "44100", "2"},
                                       {"tone.flac", "48000", "1"},
                                       {"tone.ogg", "22050", "2"},
                                       {"surround.flac", "48000", "6"}};
    for (const Input& in : inputs) {
        for (const Output& out : kOutputs) {
            SCOPED_TRACE(in.name + " -> " + out.ext);
            fs::path target = m_out / (in.name + "." + out.ext);
            std::vector<std::string> args{input(in.name).string(), target.string()};
            args.insert(args.end(), out.flags.begin(), out.flags.end());
            platform::ProcessResult result = afconvert(args);
            // ASSERT ends the test at the first failed conversion, since there would be no file to
            // probe.
            ASSERT_EQ(result.status, 0) << result.err;

            Probe p = probe(target);
            EXPECT_EQ(p["format.format_name"], out.format);
            EXPECT_EQ(p["format.tags.major_brand"], out.brand);
            EXPECT_EQ(p["format.nb_streams"], "1");
            EXPECT_EQ(p["streams.stream.0.codec_name"], out.codec);
            EXPECT_EQ(p["streams.stream.0.sample_fmt"], out.sampleFormat);
            EXPECT_EQ(p["streams.stream.0.sample_rate"], in.rate);
            EXPECT_EQ(p["streams.stream.0.channels"], in.channels);
            // The one-second tone may come out up to 50 ms longer or shorter, allowing for encoder
            // padding.
            EXPECT_NEAR(std::atof(p["format.duration"].c_str()), 1.0, 0.05);
        }
    }
}

TEST_F(AfconvertTest, PcmOutputHoldsTheSamplesUnchanged) {
    // The WAV tone is already 16-bit: its samples must come through bit for bit, whatever the
    // byte order of the container.
    for (const Output& out : kOutputs) {
        // AAC is lossy, so only the PCM outputs are compared sample by sample.
        if (out.codec == "aac")
            continue;
        SCOPED_TRACE(out.ext);
        fs::path target = m_out / ("tone." + out.ext);
        std::vector<std::string> args{input("tone.wav").string(), target.string()};
        args.insert(args.end(), out.flags.begin(), out.flags.end());
        ASSERT_EQ(afconvert(args).status, 0);
        // Both files are decoded to raw 16-bit little-endian samples on stdout, so big- and
        // little-endian containers are compared in one form.
        platform::ProcessResult decoded = platform::runProcess(
            "ffmpeg", {"-v", "error", "-i", target.string(), "-f", "s16le", "-"});
        platform::ProcessResult original = platform::runProcess(
            "ffmpeg", {"-v", "error", "-i", input("tone.wav").string(), "-f", "s16le", "-"});
        ASSERT_EQ(decoded.status, 0);
        // One second at 44100 Hz, 2 channels, 2 bytes per sample: 176,400 bytes.
        EXPECT_EQ(decoded.out.size(), 44100u * 2 * 2);
        // EXPECT_TRUE on the comparison keeps a mismatch from printing both 176 kB buffers.
        EXPECT_TRUE(decoded.out == original.out);
    }
}

TEST_F(AfconvertTest, ResamplesOnlyWhenTheEncoderNeedsIt) {
    // AAC stops at 96 kHz; PCM takes any rate.
    fs::path hiRes = m_out / "hires.flac";
    // Half a second at 192 kHz, above what AAC takes.
    ffmpeg({"-f", "lavfi", "-i", "sine=f=1000:d=0.5:sample_rate=192000", hiRes.string()});
    struct Case {
        std::vector<std::string> flags;
        std::string ext;
        std::string rate;
    };
    // AAC must come down to 96000 while WAVE keeps 192000; both must keep the half second.
    const std::vector<Case> cases = {{{"-f", "m4af", "-d", "aac", "-b", "256000"}, "m4a", "96000"},
                                     {{"-f", "WAVE", "-d", "LEI16"}, "wav", "192000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        fs::path target = m_out / ("hires." + c.ext);
        std::vector<std::string> args{hiRes.string(), target.string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        platform::ProcessResult result = afconvert(args);
        ASSERT_EQ(result.status, 0) << result.err;
        Probe p = probe(target);
        EXPECT_EQ(p["streams.stream.0.sample_rate"], c.rate);
        EXPECT_NEAR(std::atof(p["format.duration"].c_str()), 0.5, 0.05);
    }
}

TEST_F(AfconvertTest, HonoursTheAacBitRate) {
    fs::path low = m_out / "low.m4a";
    fs::path high = m_out / "high.m4a";
    ASSERT_EQ(afconvert({input("tone.mp3").string(), low.string(), "-f", "m4af", "-d", "aac", "-b",
                         "64000"})
                  .status,
              0);
    ASSERT_EQ(afconvert({input("tone.mp3").string(), high.string(), "-f", "m4af", "-d", "aac", "-b",
                         "256000"})
                  .status,
              0);
    double lowRate = std::atof(probe(low)["streams.stream.0.bit_rate"].c_str());
    double highRate = std::atof(probe(high)["streams.stream.0.bit_rate"].c_str());
    // The 64 kbit/s file may miss by 16 kbit/s either way. The 256 kbit/s file must exceed 2.5
    // times it, e.g. more than 160,000 when the low one measures 64,000.
    EXPECT_NEAR(lowRate, 64000, 16000);
    EXPECT_GT(highRate, 2.5 * lowRate);
}

TEST_F(AfconvertTest, TakesTheSoundOfAVideo) {
    fs::path movie = m_out / "movie.mp4";
    // One second of H.264 video with AAC sound at 32 kHz.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=10", "-f", "lavfi", "-i",
            "sine=d=1:sample_rate=32000", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
            "-shortest", movie.string()});
    fs::path target = m_out / "sound.wav";
    platform::ProcessResult result =
        afconvert({movie.string(), target.string(), "-f", "WAVE", "-d", "LEI16"});
    ASSERT_EQ(result.status, 0) << result.err;
    Probe p = probe(target);
    // Only the sound stream is written, decoded to 16-bit PCM at its own 32 kHz rate.
    EXPECT_EQ(p["format.nb_streams"], "1");
    EXPECT_EQ(p["streams.stream.0.codec_name"], "pcm_s16le");
    EXPECT_EQ(p["streams.stream.0.sample_rate"], "32000");
}

TEST_F(AfconvertTest, RefusesBadRequestsAndInputsWithOneSentenceAndNoOutput) {
    // The bad inputs are made inside m_out, so they are part of the before listing.
    writeFile(m_out / "notes.txt", "not audio at all\n");
    ffmpeg({"-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=10", "-c:v", "libx264", "-preset",
            "ultrafast", (m_out / "silent.mp4").string()});
    std::string flac = readFile(input("tone.flac"));
    // The first 60 bytes of a valid FLAC file, a stream that ends early.
    writeFile(m_out / "cut.flac", flac.substr(0, 60));
    // Nothing writes to this pipe: opening it for reading must not wait for a writer.
    ASSERT_EQ(mkfifo((m_out / "pipe.wav").c_str(), 0644), 0);
    // A playlist naming another file on this machine is not followed.
    writeFile(m_out / "list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1,\n" +
                                       input("tone.mp3").string() + "\n#EXT-X-ENDLIST\n");
    // Taken once every input exists. Each case must leave exactly this set, so no out.wav, out.m4a
    // or temporary file may remain.
    const std::set<std::string> before = entries(m_out.path());

    const std::string wav = (m_out / "out.wav").string();
    const std::string m4a = (m_out / "out.m4a").string();
    const std::string good = input("tone.wav").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;  // a part of the expected sentence
    };
    // Unreadable inputs must be named in the message, and bad options or values are quoted between
    // curly quotes. A flag without its value or too few arguments give "needs a value" or the
    // usage line.
    const std::vector<Case> cases = {
        {{(m_out / "notes.txt").string(), wav, "-f", "WAVE", "-d", "LEI16"}, "notes.txt"},
        {{(m_out / "cut.flac").string(), wav, "-f", "WAVE", "-d", "LEI16"}, "cut.flac"},
        {{(m_out / "list.m3u8").string(), wav, "-f", "WAVE", "-d", "LEI16"}, "list.m3u8"},
        {{(m_out / "pipe.wav").string(), wav, "-f", "WAVE", "-d", "LEI16"}, "pipe.wav"},
        {{(m_out / "missing.flac").string(), wav, "-f", "WAVE", "-d", "LEI16"},
         "No such file or directory"},
        {{(m_out / "silent.mp4").string(), wav, "-f", "WAVE", "-d", "LEI16"}, "holds no audio"},
        {{good, wav, "-f", "WAVE", "-d", "LEI16", "-q", "1"}, "Unknown option \u201C-q\u201D"},
        {{good, wav, "-f", "flac", "-d", "LEI16"}, "Unknown file type \u201Cflac\u201D"},
        {{good, wav, "-f", "WAVE", "-d", "BEI16"}, "BEI16"},
        {{good, m4a, "-f", "m4af", "-d", "aac", "-b", "fast"}, "bit rate"},
        {{good, m4a, "-f", "m4af", "-d", "aac", "-b"}, "needs a value"},
        {{good, wav, "-f", "WAVE"}, "Usage"},
        {{good}, "Usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        platform::ProcessResult result = afconvert(c.args);
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // One line, ending in a full stop (or the usage line).
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(entries(m_out.path()), before);
    }
}

TEST_F(AfconvertTest, AnInterruptedRunLeavesNothing) {
    // Long enough that the run is still writing when the signal comes.
    TempFolder inputs;
    fs::path long_wav = inputs / "long.wav";
    // 120 s of 44100 Hz stereo is 21,168,000 bytes of samples, enough to still be converting when
    // signalled.
    writeTone(long_wav, 44100, 2, 120.0);
    fs::path target = m_out / "long.m4a";
    // Started with fork and execv rather than runProcess, so the test holds the pid and can signal
    // it mid-run. argv points into args, which stays alive past the exec.
    std::vector<std::string> args{
        toolPath(), long_wav.string(), target.string(), "-f", "m4af", "-d", "aac", "-b", "256000"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The tool's stderr goes to /dev/null to keep its message out of the test output; 127
        // reports a failed exec.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Wait until the partial output exists, then interrupt.
    bool writing = false;
    // Polls up to 1000 times at 10 ms intervals, about 10 s in all, for the partial output to
    // appear.
    for (int i = 0; i < 1000 && !writing; ++i) {
        writing = !entries(m_out.path()).empty();
        if (!writing)
            usleep(10000);
    }
    // The child is signalled and reaped before ASSERT_TRUE(writing), so even a run that never
    // began writing is not left running.
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(writing);
    // The tool noticed the signal and cleaned up itself.
    ASSERT_TRUE(WIFEXITED(status));
    // A normal exit with status 1, rather than death by the signal, shows the tool handled
    // SIGTERM.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(entries(m_out.path()).empty());
}

TEST_F(AfconvertTest, NeverReplacesAnExistingFile) {
    // Converting a file onto itself must leave it whole.
    fs::path own = m_out / "own.wav";
    // The same path is then passed as both input and output.
    fs::copy_file(input("tone.wav"), own);
    const std::string original = readFile(own);
    platform::ProcessResult result =
        afconvert({own.string(), own.string(), "-f", "WAVE", "-d", "LEI16"});
    EXPECT_NE(result.status, 0);
    // "File exists" is the system's text for EEXIST.
    EXPECT_NE(result.err.find("File exists"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(own), original);
    // No temporary file may remain beside the original.
    EXPECT_EQ(entries(m_out.path()), std::set<std::string>{"own.wav"});
}

}  // namespace
}  // namespace qivo::test
