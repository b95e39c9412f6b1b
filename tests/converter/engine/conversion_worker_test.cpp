/*
 * Checks ConversionWorker, which runs a conversion in a sandboxed process of its own. Outputs and
 * error sentences must equal those of in-process converter::convert and images::decode. Other
 * tests cover a worker made ready ahead of its turn, the refusal of inputs that are not regular
 * files, names that are not UTF-8, the deadline and address-space limits, a document's isolation
 * from the network and nearby files, and the handover to the warm document service. The progress
 * tests cover ProgressReader's parsing and the fractions told through WorkerControl. Each test
 * works in its own TempFolder; rowFolder hands out fresh numbered output folders.
 */
#include "converter/engine/conversion_worker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "converter/engine/converter.h"
#include "converter/engine/image_pipeline.h"
#include "platform/document_service.h"
#include "platform/media.h"
#include "platform/system.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/support/test_support.h"
#include "tools/worker/worker_protocol.h"

using namespace qivo;
using qivo::test::TempFolder;
namespace fs = std::filesystem;

namespace {

class ConversionWorkerTest : public ::testing::Test {
protected:
    // A fresh row folder, as the conversion run makes one per file.
    fs::path rowFolder() {
        // The pre-increment makes the first folder row-1, and every call within one test gets a
        // new folder.
        const fs::path folder = place / ("row-" + std::to_string(++rows));
        fs::create_directories(folder);
        return folder;
    }

    TempFolder place;
    int rows = 0;
};

}  // namespace

TEST_F(ConversionWorkerTest, ConvertsLikeTheEngineInAProcessOfItsOwn) {
    // Ends the test when no sandbox can be made, rather than failing each conversion.
    ASSERT_TRUE(platform::sandboxAvailability().available);
    test::writePng(test::filled(40, 30, test::red), place / "photo.png");
    const fs::path target = rowFolder() / "photo-converted.jpg";
    // A single image converts to exactly the requested target path.
    EXPECT_EQ(
        ConversionWorker::convert(place / "photo.png", target, ConvertGroup::images, "jpg", 0.9),
        std::vector<fs::path>{target});
    const platform::Bitmap converted = test::decode(target);
    EXPECT_EQ(converted.width, 40);
    // (20, 15) is the middle of the 40 × 30 picture; near allows for JPEG loss.
    EXPECT_TRUE(test::near(test::at(converted, 20, 15), test::red));

    {
        // The writer lives in its own scope, so it is finished and released before the PDF is
        // read.
        const auto writer = platform::media().writePdf((place / "scan.pdf").native());
        for (int i = 0; i < 3; ++i)
            writer->addPage(test::filled(20, 30, test::blue));
        writer->finish();
    }
    const fs::path pages = rowFolder();
    // A PDF to PNG gives one file per page, inside a folder named after the target's stem, with
    // three-digit page numbers.
    EXPECT_EQ(ConversionWorker::convert(place / "scan.pdf", pages / "scan-converted.png",
                                        ConvertGroup::pdf, "png", 0.9),
              (std::vector<fs::path>{pages / "scan-converted/page-001.png",
                                     pages / "scan-converted/page-002.png",
                                     pages / "scan-converted/page-003.png"}));

    // A page for a combined PDF: the pixels of a PNG, the very bytes of a JPEG.
    const ImagePage decoded = ConversionWorker::page(place / "photo.png");
    const platform::Bitmap expected = images::decode(place / "photo.png").toBitmap();
    EXPECT_TRUE(decoded.jpeg.empty());
    EXPECT_EQ(decoded.bitmap.width, expected.width);
    EXPECT_EQ(decoded.bitmap.height, expected.height);
    EXPECT_EQ(decoded.bitmap.rgba, expected.rgba);
    // A JPEG page keeps the file's bytes unchanged; only those bytes are compared.
    const std::vector<std::uint8_t> jpeg = ConversionWorker::page(target).jpeg;
    EXPECT_EQ(std::string(jpeg.begin(), jpeg.end()), test::readFile(target));
}

TEST_F(ConversionWorkerTest, HandsTheEnginesOwnSentencesOn) {
    test::writeFile(place / "broken.png", "not a picture");
    test::writeFile(place / "notes.md", "# notes");
    test::writePng(test::filled(4, 4, test::red), place / "fake.PDF");
    // A decompression bomb: a JPEG header claiming 60000 × 60000 pixels.
    test::writeFile(place / "bomb.jpg",
                    std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\xEA\x60\xEA\x60\x03\x01\x22"
                                "\x00\x02\x11\x01\x03\x11\x01\xFF\xD9",
                                23));
    struct Case {
        std::string input;
        ConvertGroup group;
        std::string ext;
    };
    // Each case must fail. fake.PDF is a PNG under a PDF name; broken.png is also tried as a PDF
    // and as audio; missing.png does not exist.
    const Case cases[] = {
        {"broken.png", ConvertGroup::images, "jpg"}, {"notes.md", ConvertGroup::documents, "txt"},
        {"fake.PDF", ConvertGroup::pdf, "pdf"},      {"broken.png", ConvertGroup::pdf, "png"},
        {"broken.png", ConvertGroup::audio, "flac"}, {"missing.png", ConvertGroup::icons, "ico"},
        {"bomb.jpg", ConvertGroup::images, "png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " → " + c.ext);
        const fs::path input = place / c.input;
        // The in-process run writes into a folder of its own, so its leftovers cannot meet the
        // worker's output.
        const std::string inProcess = test::messageOf([&] {
            converter::convert(input, rowFolder() / ("out." + c.ext), c.group, c.ext, 0.9);
        });
        const fs::path folder = rowFolder();
        // Guards against a case that happens to succeed in process, which would make the
        // comparison below pass without testing anything.
        EXPECT_NE(inProcess, "<no error>");
        EXPECT_EQ(test::messageOf([&] {
                      ConversionWorker::convert(input, folder / ("out." + c.ext), c.group, c.ext,
                                                0.9);
                  }),
                  inProcess);
    }
    // A failed page decode tells the same sentence as decoding the file directly.
    EXPECT_EQ(test::messageOf([&] { ConversionWorker::page(place / "broken.png"); }),
              test::messageOf([&] { images::decode(place / "broken.png"); }));
}

TEST_F(ConversionWorkerTest, AWorkerMadeReadyConvertsTheFileAsItIsAtItsTurn) {
    ASSERT_TRUE(platform::sandboxAvailability().available);
    const fs::path input = place / "photo.png";
    // What the file becomes between the worker being made ready and its turn, and the colour
    // of the result (none: the sentence a worker started at the turn gives).
    struct Case {
        std::string what;
        std::function<void()> change;
        std::optional<test::Rgba> colour;
    };
    const Case cases[] = {
        {"unchanged", [] {}, test::red},
        {"rewritten in place",
         [&] {
             const fs::path other = place / "other.png";
             test::writePng(test::filled(40, 30, test::green), other);
             // Overwrites through the existing name, unlike the next case, where rename swaps in a
             // different file.
             fs::copy_file(other, input, fs::copy_options::overwrite_existing);
         },
         test::green},
        {"replaced",
         [&] {
             test::writePng(test::filled(40, 30, test::blue), place / "new.png");
             fs::rename(place / "new.png", input);
         },
         test::blue},
        {"gone", [&] { fs::remove(input); }, std::nullopt},
        {"a link to a device",
         [&] {
             fs::remove(input);
             fs::create_symlink("/dev/zero", input);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same red 40 × 30 PNG, whatever the last case left behind.
        fs::remove(input);
        test::writePng(test::filled(40, 30, test::red), input);
        const fs::path target = rowFolder() / "photo-converted.jpg";
        const auto ready =
            ConversionWorker::prepareConvert(input, target, ConvertGroup::images, "jpg", 0.9);
        // The worker must be ready before the file changes; otherwise the case would only test an
        // ordinary start.
        ASSERT_TRUE(ready && ready->prepared());
        c.change();
        if (c.colour) {
            EXPECT_EQ(ConversionWorker::convert(input, target, ConvertGroup::images, "jpg", 0.9, {},
                                                ready.get()),
                      std::vector<fs::path>{target});
            EXPECT_TRUE(test::near(test::at(test::decode(target), 20, 15), *c.colour));
            continue;
        }
        // The reference sentence comes from a worker started fresh, into a different folder, at
        // the same moment.
        const fs::path fresh = rowFolder() / "photo-converted.jpg";
        const std::string sentence = test::messageOf(
            [&] { ConversionWorker::convert(input, fresh, ConvertGroup::images, "jpg", 0.9); });
        EXPECT_NE(sentence, "<no error>");
        EXPECT_EQ(test::messageOf([&] {
                      ConversionWorker::convert(input, target, ConvertGroup::images, "jpg", 0.9, {},
                                                ready.get());
                  }),
                  sentence);
        // A prepared worker that fails leaves no target behind.
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(ConversionWorkerTest, WhatIsNotARegularFileIsRefusedBeforeAWorkerStarts) {
    // A named pipe, a link to a device and a folder, each named with an extension the groups
    // accept.
    ASSERT_EQ(::mkfifo((place / "pipe.wav").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", place / "zeros.png");
    fs::create_directory(place / "folder.docx");
    WorkerControl control;
    bool started = false;
    // started must stay false: every refusal has to come before any worker process is launched.
    control.started = [&](int) { started = true; };
    for (const fs::path& input :
         {fs::path("/dev/null"), fs::path("/dev/zero"), fs::path("/dev/urandom"),
          place / "zeros.png", place / "pipe.wav", place / "folder.docx"}) {
        // The sentence quotes the input path between U+201C and U+201D, the path as given, not as
        // resolved through the link.
        const std::string sentence =
            "Could not read \u201C" + input.native() + "\u201D: it is not a regular file.";
        for (const auto& [group, ext] : {std::pair{ConvertGroup::images, "jpg"},
                                         {ConvertGroup::documents, "odt"},
                                         {ConvertGroup::audio, "m4a"}}) {
            SCOPED_TRACE(input.native() + " → " + ext);
            EXPECT_EQ(test::messageOf([&] {
                          ConversionWorker::convert(input,
                                                    rowFolder() / (std::string("out.") + ext),
                                                    group, ext, 0.9, control);
                      }),
                      sentence);
        }
        EXPECT_EQ(test::messageOf([&] { ConversionWorker::page(input, control); }), sentence);
    }
    EXPECT_FALSE(started);
}

TEST_F(ConversionWorkerTest, ANameThatIsNotUtf8IsShownAsTheFileManagerShowsItWithTheReason) {
    // "café.wav" and "résumé.docx" named in Latin-1, their contents broken.
    test::writeFile(place / "caf\xE9.wav", "RIFF, but nothing of a sound");
    test::writeFile(place / "r\xE9sum\xE9.docx", std::string("PK\x03\x04", 4) + "garbage");
    const struct {
        std::string input;
        ConvertGroup group;
        std::string ext;
        std::string shown;
    } cases[] = {{"caf\xE9.wav", ConvertGroup::audio, "m4a", "caf\uFFFD.wav"},
                 {"r\xE9sum\xE9.docx", ConvertGroup::documents, "odt", "r\uFFFDsum\uFFFD.docx"}};
    for (const auto& c : cases) {
        const std::string message = test::messageOf([&] {
            ConversionWorker::convert(place / c.input, rowFolder() / ("out." + c.ext), c.group,
                                      c.ext, 0.9);
        });
        // The message must name the file, not fall back to the generic sentence. The undecodable
        // bytes appear as U+FFFD, followed by the closing quote.
        EXPECT_NE(message, "Conversion failed.") << c.shown;
        EXPECT_NE(message.find(c.shown + "\u201D"), std::string::npos) << message;
    }
}

TEST_F(ConversionWorkerTest, TheDeadlineGrowsWithWhatTheFileStoresUpToACeiling) {
    // 4 GiB of nothing that takes no room on disk, and 3 MB that do.
    test::writeFile(place / "silence.wav", "");
    // 4ULL << 30 is 4294967296 bytes, set by resizing, so the file stores no data on disk.
    fs::resize_file(place / "silence.wav", 4ULL << 30);
    test::writeFile(place / "sound.wav", std::string(3'000'000, 'x'));
    using std::chrono::minutes, std::chrono::seconds;
    // The empty sparse file gets the base 30 minutes, while the 3,000,000 stored bytes add six
    // seconds: the length alone does not count.
    EXPECT_EQ(ConversionWorker::limits(place / "silence.wav").deadline, minutes(30));
    EXPECT_EQ(ConversionWorker::limits(place / "sound.wav").deadline, minutes(30) + seconds(6));
}

TEST_F(ConversionWorkerTest, TheMemoryLimitLeavesRoomForAnHonest8KReencode) {
    // The limit a worker runs under outside sanitizer builds, on a program without a sanitizer:
    // x264 reserves several gigabytes for 8192 × 8192 frames.
    const auto made = test::tool(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                   "testsrc2=size=8192x8192:rate=10:duration=0.3", "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", (place / "8k.mp4").native()});
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path folder = rowFolder();
    platform::SandboxJob job;
    job.program = "/usr/bin/ffmpeg";
    job.arguments = {"-hide_banner",
                     "-loglevel",
                     "error",
                     "-nostdin",
                     "-i",
                     (place / "8k.mp4").native(),
                     "-c:v",
                     "libx264",
                     "-crf",
                     "18",
                     "-preset",
                     "fast",
                     (folder / "8k-converted.mp4").native()};
    job.sandbox.input = (place / "8k.mp4").native();
    job.sandbox.writable = {folder.native()};
    // The same address-space limit ConversionWorker gives its workers, so a limit set too low
    // makes this encode fail.
    job.limits.addressSpace = ConversionWorker::addressSpaceLimit();
    job.reportLimit = 0;
    // Keeps the tool's error output, so a failed exit shows why.
    job.captureErrors = true;
    const platform::JobResult result = platform::runSandboxed(job);
    EXPECT_EQ(result.end, platform::JobEnd::exited);
    EXPECT_EQ(result.code, 0) << result.errors;
    EXPECT_GT(fs::file_size(folder / "8k-converted.mp4"), 0u);
}

TEST_F(ConversionWorkerTest, ADocumentReachesNeitherTheNetworkNorOtherFiles) {
    test::LoopbackListener listener;
    const std::string server = "http://127.0.0.1:" + std::to_string(listener.port());
    // A file beside the input that a read would mark: its access time is older than its
    // modification, which the next read moves on.
    const fs::path canary = place / "canary.png";
    test::writePng(test::filled(8, 8, test::green), canary);
    // The first timespec sets the access time one day back; UTIME_OMIT leaves the modification
    // time as it is.
    const timespec times[2] = {{::time(nullptr) - 86400, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, canary.c_str(), times, 0), 0);
    // The page refers to a stylesheet and an image on the listener, to the canary by a file URL
    // and to the canary by a bare relative name.
    test::writeFile(place / "page.html", "<html><head><link rel=\"stylesheet\" href=\"" + server +
                                             "/style.css\"></head><body><p>Hello</p><img src=\"" +
                                             server + "/remote.png\"><img src=\"file://" +
                                             canary.native() + "\"><img src=\"" +
                                             canary.filename().native() + "\"></body></html>");

    const fs::path target = rowFolder() / "page-converted.html";
    EXPECT_EQ(ConversionWorker::convert(place / "page.html", target, ConvertGroup::documents,
                                        "html", 0.9),
              std::vector<fs::path>{target});
    EXPECT_NE(test::readFile(target).find("Hello"), std::string::npos);
    EXPECT_EQ(listener.connections(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(canary.c_str(), &info), 0);
    // An unchanged access time shows that no route reached the canary.
    EXPECT_EQ(info.st_atim.tv_sec, times[0].tv_sec) << "the canary was read";
}

TEST_F(ConversionWorkerTest, ADocumentIsConvertedByTheWarmServiceFromTheSandbox) {
    // Started as a run starts it, outside every sandbox.
    platform::startDocumentService();
    const fs::path exchange = platform::documentExchangeFolder();
    const std::string socket = platform::documentServiceSocket(exchange);
    bool listening = false;
    // Probes up to 600 times, 100 ms apart, so about 60 seconds, until the socket accepts a
    // connection.
    for (int i = 0; i < 600 && !listening; ++i) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address is zero-initialised, and copying at most size − 1 bytes keeps sun_path
        // terminated.
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        platform::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        listening = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address),
                              sizeof address) == 0;
        if (!listening)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(listening) << "the document service did not start";
    // A non-blocking watch, so the read loop below stops once the queued events are drained
    // instead of waiting.
    platform::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(watch.get(), exchange.c_str(), IN_CREATE), 0);

    test::writeFile(place / "note.txt", "A note.\n");
    const fs::path target = rowFolder() / "note-converted.odt";
    EXPECT_EQ(
        ConversionWorker::convert(place / "note.txt", target, ConvertGroup::documents, "odt", 0.9),
        std::vector<fs::path>{target});
    // rfind with position 0 succeeds only when the file starts with "PK", the ZIP signature an ODT
    // package begins with.
    EXPECT_EQ(test::readFile(target).rfind("PK", 0), 0u);

    // The document tool in the worker's sandbox handed the file to the service's exchange.
    bool handedOver = false;
    // Each record is sizeof(inotify_event) plus len bytes of name. Stepping by that sum walks
    // every event in the buffer.
    alignas(inotify_event) char events[16384];
    for (ssize_t n; (n = ::read(watch.get(), events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // Only entries whose name starts with "job-" count as a handover.
            if (event->len && std::string(event->name).rfind("job-", 0) == 0)
                handedOver = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    EXPECT_TRUE(handedOver) << "the tool started a LibreOffice of its own";
}

TEST(WorkerProgress, OnlyWholeFractionsAheadOfTheAnswerAreTaken) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::vector<std::string> chunks;          // the report as it arrives
        std::vector<std::optional<double>> told;  // after each chunk
        std::string left;                         // what the answer's parser gets
    };
    // "\000" is an octal escape of three digits, so "progress\0000.5\0" is progress, NUL, 0.5,
    // NUL. In the first case, "0.2" lacks its closing NUL until the third chunk supplies "5\0",
    // which completes 0.25; 0.5 follows, and the last whole value, 0.5, is what take returns.
    const std::vector<Case> cases = {
        {"split anywhere",
         {"prog"s, "ress\0000.2"s, "5\0progress\0000.5\0"s},
         {std::nullopt, std::nullopt, 0.5},
         ""},
        {"clamped", {"progress\0-3\0"s, "progress\0007.5\0"s}, {0.0, 1.0}, ""},
        {"garbage is dropped",
         {"progress\0nan\0progress\0 0.4\0progress\0000.4x\0progress\0\0progress\0inf\0"s},
         {std::nullopt},
         ""},
        {"the answer stays whole",
         {"progress\0000.9\0files\0/a/progress\0000.1\0"s, "progress\0000.2\0"s},
         {0.9, std::nullopt},
         "files\0/a/progress\0000.1\0progress\0000.2\0"s},
        {"an overlong value is left for the answer's parser",
         {"progress\0"s + std::string(40, '1')},
         {std::nullopt},
         "progress\0"s + std::string(40, '1')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case. take consumes the records it accepts from the front of
        // report and leaves the rest in place.
        worker::ProgressReader reader;
        std::string report;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            report += c.chunks[i];
            // After each chunk, take returns the latest whole fraction, or nullopt when no new one
            // is complete.
            EXPECT_EQ(reader.take(report), c.told[i]) << "chunk " << i;
        }
        EXPECT_EQ(report, c.left);
    }
}

// What a worker tells of its progress, from whichever thread tells it.
struct ProgressTold {
    WorkerControl control() {
        WorkerControl control;
        // The callback may run on a worker's thread, so each push happens under the mutex.
        control.progress = [this](double fraction) {
            std::lock_guard lock(mutex);
            values.push_back(fraction);
        };
        return control;
    }
    std::mutex mutex;
    std::vector<double> values;
};

// Told strictly rising within 0..1, more than once.
static void expectRising(const std::vector<double>& told) {
    // The ASSERT ends only this helper, and it skips the order checks when fewer than two values
    // came.
    ASSERT_GE(told.size(), 2u) << "a long conversion tells more than once";
    for (size_t i = 0; i < told.size(); ++i) {
        EXPECT_GE(told[i], 0.0);
        EXPECT_LE(told[i], 1.0);
        if (i > 0) {
            EXPECT_GT(told[i], told[i - 1]) << "at " << i;
        }
    }
}

TEST_F(ConversionWorkerTest, SoundTellsItsProgressWhileTheAudioToolConverts) {
    // Two minutes of sound encoded as AAC by the audio tool inside the worker's sandbox.
    const fs::path input = place / "long.wav";
    // Two minutes of a 440 Hz stereo tone, long enough for several progress reports.
    ASSERT_EQ(platform::runProcess(
                  "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=120", "-ac", "2", input.native()})
                  .status,
              0);
    ProgressTold told;
    const WorkerControl control = told.control();
    const fs::path target = rowFolder() / "long-converted.m4a";
    EXPECT_EQ(ConversionWorker::convert(input, target, ConvertGroup::audio, "m4a", 0.9, control),
              std::vector<fs::path>{target});
    expectRising(told.values);
}

TEST_F(ConversionWorkerTest, AVideoTellsItsProgressWhileItConverts) {
    test::writeVideo(place / "clip.mkv", 20);
    ProgressTold told;
    const WorkerControl control = told.control();
    const fs::path target = rowFolder() / "clip-converted.mp4";
    EXPECT_EQ(ConversionWorker::convert(place / "clip.mkv", target, ConvertGroup::video, "mp4", 0.9,
                                        control),
              std::vector<fs::path>{target});
    expectRising(told.values);
}
