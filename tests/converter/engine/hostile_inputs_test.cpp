// Files made to hurt, through the converter engine and its helper tools: each ends promptly
// with one readable sentence, leaves nothing behind, and reaches nothing it was not given.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "converter/engine/convert_group.h"
#include "converter/engine/converter_engine.h"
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

class HostileInputs : public ::testing::Test {
protected:
    // Converts `input` in a row folder of its own; the message, or "<no error>".
    std::string convert(const fs::path& input, ConvertGroup group, const std::string& ext) {
        row = place / "row";
        fs::create_directories(row);
        const fs::path target = row / (input.stem().native() + "-converted." + ext);
        return messageOf([&] { ConverterEngine::convert(input, target, group, ext, 0.9); });
    }

    TempFolder place;
    fs::path row;
};

}  // namespace

TEST_F(HostileInputs, ANamedPipeInPlaceOfTheFileIsRefusedInEveryGroup) {
    // Nobody ever writes into these pipes: a reader that waited for a writer would never end.
    const auto pipe = [&](const std::string& name) {
        const fs::path path = place / name;
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    };
    const std::string notRegular = ": it is not a regular file.";
    const struct {
        std::string name;
        ConvertGroup group;
        std::string ext;
        std::string message;
    } cases[] = {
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
    ConverterEngine::write(platform::Image::fromBitmap(test::filled(64, 48, test::blue)),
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
    // A picture of one row that the HEIF encoder accepts and cannot read back.
    test::writePng(test::filled(1000000, 1, test::green), place / "line.png");

    const std::string tooLarge = "This image is too large to convert.";
    const struct {
        std::string name;
        ConvertGroup group;
        std::string ext;
        std::string message;
    } cases[] = {
        {"bomb.gif", ConvertGroup::images, "png", tooLarge},
        {"bomb.gif", ConvertGroup::icons, "ico", tooLarge},
        {"bomb.pbm", ConvertGroup::images, "jpg", tooLarge},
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
