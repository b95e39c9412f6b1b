// Files made to hurt, through the converter engine and its helper tools: each ends promptly
// with one readable sentence, leaves nothing behind, and reaches nothing it was not given.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "converter/engine/convert_group.h"
#include "converter/engine/converter.h"
#include "converter/engine/image_pipeline.h"
#include "platform/media.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::messageOf;
using qivo::test::TempFolder;

namespace {

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

// An input, the conversion asked of it, and the one sentence that must come back.
struct Case {
    std::string name;
    ConvertGroup group;
    std::string ext;
    std::string message;
};

class HostileInputs : public ::testing::Test {
protected:
    // Converts `input` in a row folder of its own; the message, or "<no error>".
    std::string convert(const fs::path& input, ConvertGroup group, const std::string& ext) {
        row = place / "row";
        fs::create_directories(row);
        const fs::path target = row / (input.stem().native() + "-converted." + ext);
        return messageOf([&] { converter::convert(input, target, group, ext, 0.9); });
    }

    TempFolder place;
    fs::path row;
};

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A PNG whose header declares `width` × `height` and whose image data is empty.
std::string hollowPng(std::uint32_t width, std::uint32_t height) {
    const std::string header =
        "IHDR" + bigEndian(width) + bigEndian(height) + std::string("\x08\x06\0\0\0", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + header + bigEndian(crc32(header)) +
           bigEndian(0) + "IDAT" + bigEndian(crc32("IDAT")) + bigEndian(0) + "IEND" +
           bigEndian(crc32("IEND"));
}

}  // namespace

TEST_F(HostileInputs, ANamedPipeInPlaceOfTheFileIsRefusedInEveryGroup) {
    // Nobody ever writes into these pipes: a reader that waited for a writer would never end.
    const auto pipe = [&](const std::string& name) {
        const fs::path path = place / name;
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    };
    const std::string notRegular = ": it is not a regular file.";
    const Case cases[] = {
        {"photo.png", ConvertGroup::images, "jpg",
         "Cannot read this image. Use a supported image file."},
        {"logo.png", ConvertGroup::icons, "ico",
         "Cannot read this image. Use a supported image file."},
        {"scan.jpg", ConvertGroup::pdf, "pdf",
         "Cannot read this image. Use a supported image file."},
        {"report.pdf", ConvertGroup::pdf, "png", "Choose an unlocked PDF to export its pages."},
        {"letter.docx", ConvertGroup::documents, "odt",
         "Could not read \u201C" + (place / "letter.docx").native() + "\u201D" + notRegular},
        {"song.wav", ConvertGroup::audio, "m4a",
         "Could not read \u201C" + (place / "song.wav").native() + "\u201D" + notRegular},
        {"clip.mp4", ConvertGroup::video, "mov", "This media cannot be exported by macOS."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert(pipe(c.name), c.group, c.ext), c.message) << c.name;
        EXPECT_TRUE(namesIn(row).empty()) << c.name;
    }
}

TEST_F(HostileInputs, TheLongestNamesStillConvert) {
    // 242 bytes, the longest a name can be with "-converted" and a 4-letter extension added to
    // its stem; the hidden name a result is first written under must not grow with it.
    const std::string stem(238, 'n');
    test::writePng(test::filled(40, 30, test::red), place / (stem + ".png"));
    const struct {
        ConvertGroup group;
        std::string ext;
    } cases[] = {{ConvertGroup::icons, "ico"},
                 {ConvertGroup::icons, "icns"},
                 {ConvertGroup::images, "bmp"},
                 {ConvertGroup::pdf, "pdf"}};
    for (const auto& c : cases) {
        EXPECT_EQ(convert(place / (stem + ".png"), c.group, c.ext), "<no error>") << c.ext;
        EXPECT_EQ(namesIn(row), std::set<std::string>{stem + "-converted." + c.ext}) << c.ext;
        fs::remove_all(row);
    }
}

TEST_F(HostileInputs, ANameWithALineBreakStaysOnOneLine) {
    // The audio tool names the file in its message; the row shows that message on one line.
    const fs::path input = place / "two\nlines.wav";
    test::writeFile(input, "RIFF, but nothing of a sound");
    const std::string message = convert(input, ConvertGroup::audio, "wav");
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_NE(message.find("two\\nlines.wav"), std::string::npos) << message;
    EXPECT_TRUE(namesIn(row).empty());
}

TEST_F(HostileInputs, AValidHeicBecomesBothIcons) {
    // The HEIF loader's metadata must outlive the loader in the picture the icons are made
    // from (checked by the address sanitizer of the test build).
    images::write(platform::media().imageFromBitmap(test::filled(64, 48, test::blue)),
                  place / "photo.heic", "heic", 0.9);
    for (const char* ext : {"ico", "icns"}) {
        EXPECT_EQ(convert(place / "photo.heic", ConvertGroup::icons, ext), "<no error>") << ext;
        EXPECT_EQ(namesIn(row), std::set<std::string>{std::string("photo-converted.") + ext});
        fs::remove_all(row);
    }
}

TEST_F(HostileInputs, BombsAndDamagedFilesEndInASentenceWithNothingWritten) {
    // A GIF of a few bytes declaring a 65535 × 65535 canvas, and a text bitmap declaring
    // 10¹² pixels: the loaders cannot shrink them while decoding, so the header decides.
    test::writeFile(place / "bomb.gif",
                    std::string("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00", 13) +
                        std::string(",\0\0\0\0\xFF\xFF\xFF\xFF\0\x02\x02L\x01\0;", 16));
    test::writeFile(place / "bomb.pbm", "P1\n1000000 1000000\n0 1 0 1\n");
    // A compressed TIFF whose pixel data is damaged: its header is sound, its pixels are not.
    auto stripes = test::filled(200, 200, test::red);
    test::paint(stripes, 0, 0, 200, 100, test::blue);
    test::writePng(stripes, place / "whole.png");
    const fs::path damaged = place / "damaged.tif";
    ASSERT_EQ(test::tool("vips", {"copy", (place / "whole.png").string(),
                                  damaged.string() + "[compression=deflate]"})
                  .status,
              0);
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(16);
        file.write(std::string(32, '\x5a').data(), 32);
    }
    // 4 GiB of nothing behind a PDF header: rebuilding it by a scan would take minutes.
    test::writeFile(place / "hollow.pdf", "%PDF-1.7\n");
    fs::resize_file(place / "hollow.pdf", std::uintmax_t{4} << 30);
    // An icon whose one entry is a PNG of a few bytes declaring 65535 × 65535 pixels.
    const std::string bomb = hollowPng(65535, 65535);
    test::writeFile(place / "bomb.ico",
                    std::string("\0\0\x01\0\x01\0", 6) + std::string("\0\0\0\0\x01\0\x20\0", 8) +
                        std::string{static_cast<char>(bomb.size()), 0, 0, 0, 22, 0, 0, 0} + bomb);
    // A picture of one row that the HEIF encoder accepts and cannot read back.
    test::writePng(test::filled(1000000, 1, test::green), place / "line.png");

    const std::string tooLarge = "This image is too large to convert.";
    const Case cases[] = {
        {"bomb.gif", ConvertGroup::images, "png", tooLarge},
        {"bomb.gif", ConvertGroup::icons, "ico", tooLarge},
        {"bomb.pbm", ConvertGroup::images, "jpg", tooLarge},
        {"bomb.ico", ConvertGroup::images, "png", tooLarge},
        {"bomb.pbm", ConvertGroup::pdf, "pdf", tooLarge},
        {"damaged.tif", ConvertGroup::images, "jpg", "Could not decode image."},
        {"damaged.tif", ConvertGroup::icons, "icns", "Could not decode image."},
        {"damaged.tif", ConvertGroup::pdf, "pdf", "Could not decode image."},
        {"hollow.pdf", ConvertGroup::pdf, "png", "Choose an unlocked PDF to export its pages."},
        {"line.png", ConvertGroup::images, "heic", "Could not write image."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert(place / c.name, c.group, c.ext), c.message) << c.name << " " << c.ext;
        EXPECT_TRUE(namesIn(row).empty()) << c.name << " " << c.ext;
        fs::remove_all(row);
    }
}

TEST_F(HostileInputs, MediaThatNamesOtherPlacesReachesNoneOfThem) {
    // A listener on this machine that counts who knocks.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    // A streaming manifest whose sound lies on that server, a session description that would
    // have a receiver wait for packets on ports it names, and a FLAC stream of 0 samples a
    // second.
    test::writeFile(place / "stream.mpd",
                    "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                    "type=\"static\" mediaPresentationDuration=\"PT1S\" minBufferTime=\"PT1S\" "
                    "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period>"
                    "<AdaptationSet mimeType=\"audio/mp4\"><Representation id=\"a\" "
                    "bandwidth=\"1000\" codecs=\"mp4a.40.2\" audioSamplingRate=\"44100\">"
                    "<BaseURL>http://127.0.0.1:" +
                        port +
                        "/a.mp4</BaseURL></Representation></AdaptationSet></Period></MPD>\n");
    test::writeFile(place / "call.sdp",
                    "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=call\n"
                    "c=IN IP4 127.0.0.1\nt=0 0\nm=audio 47000 RTP/AVP 0\n");
    // The stream information block: 4096-sample blocks, rate 0, 2 channels, 16 bits.
    const char info[] =
        "\x10\x00\x10\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x02\xF0\x00\x00\x10\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00";
    test::writeFile(place / "still.flac",
                    std::string("fLaC\x80\x00\x00\x22", 8) + std::string(info, 34));

    const struct {
        std::string name;
        ConvertGroup group;
        std::string ext;
    } cases[] = {
        {"stream.mpd", ConvertGroup::audio, "m4a"}, {"stream.mpd", ConvertGroup::video, "mp4"},
        {"call.sdp", ConvertGroup::audio, "wav"},   {"call.sdp", ConvertGroup::video, "mov"},
        {"still.flac", ConvertGroup::audio, "m4a"}, {"still.flac", ConvertGroup::video, "m4a"},
    };
    for (const auto& c : cases) {
        const std::string message = convert(place / c.name, c.group, c.ext);
        // The audio tool names the file; the media export has one sentence for all.
        if (c.group == ConvertGroup::audio)
            EXPECT_NE(message.find("\u201C" + (place / c.name).native() + "\u201D"),
                      std::string::npos)
                << message;
        else
            EXPECT_EQ(message, "This media cannot be exported by macOS.") << c.name;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_TRUE(namesIn(row).empty()) << c.name << " " << c.ext;
        fs::remove_all(row);
    }
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "the manifest's server was reached";
    close(listener);
}

TEST_F(HostileInputs, ALargePdfThatEndsAsAPdfStillConverts) {
    // A one-page PDF grown past 100 MiB by an update at its end: a sparse gap, then a
    // cross-reference section that leads back to the original one.
    test::writePng(test::filled(40, 30, test::blue), place / "page.png");
    ASSERT_EQ(convert(place / "page.png", ConvertGroup::pdf, "pdf"), "<no error>");
    const fs::path large = place / "large.pdf";
    fs::rename(row / "page-converted.pdf", large);
    fs::remove_all(row);
    const std::string sound = test::readFile(large);
    const size_t keyword = sound.rfind("startxref");
    ASSERT_NE(keyword, std::string::npos);
    const std::string previous = std::to_string(std::stoull(sound.substr(keyword + 9)));
    const size_t open = sound.find("<<", sound.rfind("trailer"));
    const std::string trailer = sound.substr(open + 2, sound.find(">>", open) - open - 2);
    const std::uintmax_t update = fs::file_size(large) + (std::uintmax_t{100} << 20);
    fs::resize_file(large, update);
    {
        std::ofstream out(large, std::ios::binary | std::ios::app);
        out << "\nxref\n0 1\n0000000000 65535 f \ntrailer\n<<" << trailer << " /Prev " << previous
            << " >>\nstartxref\n"
            << update + 1 << "\n%%EOF\n";
    }
    ASSERT_GT(fs::file_size(large), std::uintmax_t{100} << 20);
    EXPECT_EQ(convert(large, ConvertGroup::pdf, "png"), "<no error>");
    EXPECT_EQ(namesIn(row / "large-converted"), std::set<std::string>{"page-001.png"});
}
