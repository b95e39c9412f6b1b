/*
 * Checks the icons writer end to end: an ICO holds six PNG entries laid out exactly as its
 * directory says, and an ICNS holds ten typed PNG elements filling the file. Little- and
 * big-endian readers walk the written bytes, and external tools (identify, icns2png, ImageMagick
 * convert) read the same files independently. Failed writes must leave no target file, and every
 * build, even a failed or concurrent one, must leave no "QIVO-Icon-" folder in the temporary
 * folder. Icon inputs made with several entries must be read from their largest entry, whether it
 * is stored as a PNG or a bitmap and wherever it sits in the file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "converter/engine/convert_group.h"
#include "converter/engine/converter.h"
#include "converter/engine/icons.h"
#include "core/helpers.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/support/test_support.h"

namespace qivo {
namespace {

using test::TempFolder;

std::uint32_t little(const std::string& bytes, size_t at, size_t width) {
    std::uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= std::uint32_t{static_cast<std::uint8_t>(bytes.at(at + i))} << (8 * i);
    return value;
}

// Four bytes, most significant first, as ICNS stores its lengths.
std::uint32_t big(const std::string& bytes, size_t at) {
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    return value;
}

std::array<std::uint32_t, 2> pngSizeAt(const std::string& bytes, size_t at, size_t length) {
    return test::pngSize(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, length);
}

// rfind(prefix, 0) == 0 is a prefix test, so this lists the leftover iconset folders that every
// test expects to be gone.
std::vector<std::string> iconsetFolders() {
    std::vector<std::string> found;
    for (const auto& name : fm().list(fm().temporaryFolder())) {
        if (name.rfind("QIVO-Icon-", 0) == 0)
            found.push_back(name);
    }
    return found;
}

// The inverse of big, used to build ICNS element and file lengths by hand.
std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// An icon entry of `side` pixels that no other entry could be scaled into: its own colour,
// with a sharp blue square in its top left quarter.
platform::Bitmap entryPicture(int side, test::Rgba colour) {
    auto picture = test::filled(side, side, colour);
    // For side 48 the blue quarter spans about 24 pixels; scaled to 256 it covers about 128, which
    // a true 256 entry would not.
    test::paint(picture, 0, 0, side / 2, side / 2, test::blue);
    return picture;
}

// Every pixel within `tolerance` of the expected picture's.
::testing::AssertionResult samePixels(const platform::Bitmap& actual,
                                      const platform::Bitmap& expected, int tolerance = 1) {
    // Sizes are compared first, so at() below never reads outside either picture.
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << actual.width << "×" << actual.height << " for "
                                             << expected.width << "×" << expected.height;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            if (!test::near(test::at(actual, x, y), test::at(expected, x, y), tolerance))
                return ::testing::AssertionFailure() << "differs at (" << x << ", " << y << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

class Icons : public ::testing::Test {
protected:
    // A wider-than-tall picture, transparent except for a red block starting at x=50, so every
    // icon size is made from a non-square, partly transparent source.
    void SetUp() override {
        auto picture = test::filled(300, 200, test::clear);
        test::paint(picture, 50, 0, 250, 200, test::red);
        test::writePng(picture, m_folder / "logo.png");
    }
    TempFolder m_folder;
};

// ICO layout: a 6-byte header (reserved 0, type 1, count), then one 16-byte directory entry per
// image, so with six images the first PNG starts at 6 + 6 × 16 = 102.
TEST_F(Icons, IcoHoldsSixPngImagesLaidOutAsItsDirectorySays) {
    const auto target = m_folder / "logo.ico";
    icons::write(m_folder / "logo.png", target, "ico");
    const std::string ico = test::readFile(target);

    ASSERT_GE(ico.size(), 102u);
    EXPECT_EQ(little(ico, 0, 2), 0u);
    EXPECT_EQ(little(ico, 2, 2), 1u);
    ASSERT_EQ(little(ico, 4, 2), 6u);
    const std::uint32_t sizes[] = {16, 32, 48, 64, 128, 256};
    // Images must follow the directory back to back, in directory order, with no gaps.
    std::uint32_t expectedOffset = 102;
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(sizes[i]);
        const size_t entry = 6 + 16 * i;
        // A one-byte size field cannot hold 256, so the format stores 0 for it.
        const std::uint32_t side = sizes[i] == 256 ? 0 : sizes[i];
        EXPECT_EQ(little(ico, entry, 1), side);
        EXPECT_EQ(little(ico, entry + 1, 1), side);
        EXPECT_EQ(little(ico, entry + 2, 2), 0u);  // colour count, reserved
        // Colour planes 1 and 32 bits per pixel.
        EXPECT_EQ(little(ico, entry + 4, 2), 1u);
        EXPECT_EQ(little(ico, entry + 6, 2), 32u);
        const std::uint32_t length = little(ico, entry + 8, 4);
        const std::uint32_t offset = little(ico, entry + 12, 4);
        EXPECT_EQ(offset, expectedOffset);
        // Widening to size_t keeps offset + length from wrapping in 32 bits before the bound
        // check.
        ASSERT_LE(size_t{offset} + length, ico.size());
        const auto png = pngSizeAt(ico, offset, length);
        EXPECT_EQ(png[0], sizes[i]);
        EXPECT_EQ(png[1], sizes[i]);
        // A PNG ends with the IEND type and its 4-byte CRC, so finding IEND 8 bytes before the
        // declared end shows the PNG ends exactly there.
        EXPECT_EQ(ico.compare(offset + length - 8, 4, "IEND"), 0);
        expectedOffset = offset + length;
    }
    // The last image ends at the end of the file, with no trailing bytes.
    EXPECT_EQ(expectedOffset, ico.size());

    // An independent reader agrees.
    const auto listed = test::tool("identify", {"-format", "%w %h\n", target.string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // identify prints each image's size on its own line, in directory order.
    EXPECT_EQ(listed.out, "16 16\n32 32\n48 48\n64 64\n128 128\n256 256\n");
}

TEST_F(Icons, FailedIcoLeavesNoFile) {
    test::writeFile(m_folder / "notes.png", "text");
    EXPECT_THROW(icons::write(m_folder / "notes.png", m_folder / "x.ico", "ico"), Issue);
    EXPECT_EQ(fm().list(m_folder.path().string()).size(), 2u);  // logo.png, notes.png

    // A folder that cannot take the file: the platform's error, nothing written elsewhere.
    EXPECT_THROW(icons::write(m_folder / "logo.png", m_folder / "no" / "x.ico", "ico"),
                 platform::PlatformError);
    // The count is still 2, so nothing was written into this folder either.
    EXPECT_EQ(fm().list(m_folder.path().string()).size(), 2u);
}

TEST_F(Icons, IcnsHoldsTenSizesAndLeavesNoIconsetBehind) {
    const auto target = m_folder / "logo.icns";
    icons::write(m_folder / "logo.png", target, "icns");
    // The temporary iconset folder is removed after a successful build.
    EXPECT_TRUE(iconsetFolders().empty());

    const std::string icns = test::readFile(target);
    ASSERT_EQ(icns.substr(0, 4), "icns");
    // "icns" is followed by the whole file's length, header included.
    EXPECT_EQ(big(icns, 4), icns.size());
    // Several types share a pixel size (ic11 and icp5 both hold 32), so the order is checked as
    // well as the size.
    const std::pair<std::string, std::uint32_t> expected[] = {
        {"icp4", 16},  {"ic11", 32},  {"icp5", 32},  {"ic12", 64},  {"ic07", 128},
        {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024},
    };
    // Elements begin after the 8-byte header; each has a 4-byte type and a length that counts
    // those 8 bytes, so its PNG is length - 8 long and the next element starts at at + length.
    size_t at = 8;
    for (const auto& [type, pixels] : expected) {
        SCOPED_TRACE(type);
        ASSERT_LE(at + 8, icns.size());
        EXPECT_EQ(icns.substr(at, 4), type);
        const std::uint32_t length = big(icns, at + 4);
        const auto png = pngSizeAt(icns, at + 8, length - 8);
        EXPECT_EQ(png[0], pixels);
        EXPECT_EQ(png[1], pixels);
        at += length;
    }
    EXPECT_EQ(at, icns.size());

    // An independent reader lists the same ten elements.
    const auto listed = test::tool("icns2png", {"-l", target.string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("10 elements total"), std::string::npos) << listed.out;
    // Each type is searched for after the previous match, so the listing must keep the same order;
    // a missing type leaves last unchanged, so the later types are still checked.
    size_t last = 0;
    for (const auto& [type, pixels] : expected) {
        const size_t found = listed.out.find("'" + type + "'", last);
        EXPECT_NE(found, std::string::npos) << type;
        last = found == std::string::npos ? last : found;
    }
    EXPECT_NE(listed.out.find("'ic10' 1024x1024"), std::string::npos);
}

TEST_F(Icons, FailedIcnsReportsTheToolAndLeavesNoIconsetBehind) {
    try {
        icons::write(m_folder / "logo.png", m_folder / "no" / "logo.icns", "icns");
        ADD_FAILURE() << "no error";
    } catch (const Issue& error) {
        const std::string message = error.what();
        // The message starts with "Could not write" and carries the system's error text.
        EXPECT_EQ(message.rfind("Could not write", 0), 0u) << message;
        EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    }
    // The iconset folder is removed on failure as well.
    EXPECT_TRUE(iconsetFolders().empty());
}

TEST_F(Icons, ConcurrentBuildsDoNotCollide) {
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&, i] {
            try {
                // Threads 0 and 2 build ICNS files and threads 1 and 3 build ICO files, so each
                // format has two builds running at once.
                const auto ext = i % 2 ? "ico" : "icns";
                icons::write(m_folder / "logo.png",
                             m_folder / ("out" + std::to_string(i) + "." + ext), ext);
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
                ++failures;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(iconsetFolders().empty());
    // The same input and format must give byte-identical files, which fails if concurrent builds
    // shared or overwrote each other's temporary files.
    EXPECT_EQ(test::readFile(m_folder / "out0.icns"), test::readFile(m_folder / "out2.icns"));
    EXPECT_EQ(test::readFile(m_folder / "out1.ico"), test::readFile(m_folder / "out3.ico"));
}

// Icon inputs are read from their largest entry, whichever it is in the file and however it is
// stored, for a picture and for a new icon alike.
TEST_F(Icons, IconInputsAreReadFromTheirLargestEntry) {
    const test::Rgba yellow{255, 255, 0, 255};
    const std::pair<int, test::Rgba> entries[] = {
        {16, test::red}, {32, test::green}, {48, yellow}, {256, {0, 160, 160, 255}}};
    const auto entry = [&](int side) {
        return (m_folder / ("entry" + std::to_string(side) + ".png")).string();
    };
    for (const auto& [side, colour] : entries)
        test::writePng(entryPicture(side, colour), entry(side));
    // ImageMagick stores the 256 entry as a PNG and the smaller ones as bitmaps.
    auto made = test::tool(
        "convert", {entry(16), entry(32), entry(48), entry(256), (m_folder / "four.ico").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // The largest entry (48) is neither first nor last here, and no entry is stored as a PNG.
    made = test::tool("convert",
                      {entry(16), entry(48), entry(32), (m_folder / "bitmaps.ico").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // ICNS keeps every size as a PNG under its type.
    std::string body;
    // The 256 element sits in the middle; each element's length counts its own 8-byte header.
    for (const auto& [type, side] : {std::pair{"icp4", 16}, {"ic08", 256}, {"icp5", 32}}) {
        const std::string png = test::readFile(entry(side));
        body += type + bigEndian(static_cast<std::uint32_t>(png.size() + 8)) + png;
    }
    test::writeFile(m_folder / "app.icns",
                    "icns" + bigEndian(static_cast<std::uint32_t>(body.size() + 8)) + body);

    const struct {
        const char* stem;
        const char* ext;
        int largest;
    } cases[] = {{"four", "ico", 256}, {"bitmaps", "ico", 48}, {"app", "icns", 256}};
    for (const auto& c : cases) {
        const std::string stem = c.stem;
        SCOPED_TRACE(stem);
        const auto input = m_folder / (stem + "." + c.ext);
        // The picture that the input's largest entry was made from.
        const platform::Bitmap expected = test::decode(entry(c.largest));

        const auto png = m_folder / (stem + "-converted.png");
        converter::convert(input, png, ConvertGroup::images, "png", 1.0);
        EXPECT_TRUE(samePixels(test::decode(png), expected));

        // The new icon's 256 entry is made from the input's largest entry.
        const auto ico = m_folder / (stem + "-converted.ico");
        converter::convert(input, ico, ConvertGroup::icons, "ico", 1.0);
        const std::string written = test::readFile(ico);
        ASSERT_GE(written.size(), 102u);
        // The sixth directory entry (the 256 one) starts at 6 + 16 × 5 = 86; its length is at 94
        // and its offset at 98.
        const std::uint32_t length = little(written, 6 + 16 * 5 + 8, 4);
        const std::uint32_t offset = little(written, 6 + 16 * 5 + 12, 4);
        ASSERT_LE(size_t{offset} + length, written.size());
        test::writeFile(m_folder / "largest.png", written.substr(offset, length));
        const platform::Bitmap largest = test::decode(m_folder / "largest.png");
        if (c.largest == 256) {
            // The same picture, not a smaller entry enlarged.
            EXPECT_TRUE(samePixels(largest, expected));
        } else {
            // Enlarged from the largest there is: its colour and its quarter.
            ASSERT_EQ(largest.width, 256);
            // The 48 entry enlarged to 256: (200, 200) lies outside the enlarged blue quarter and
            // shows yellow, while (60, 60) lies inside it.
            EXPECT_TRUE(test::near(test::at(largest, 200, 200), yellow));
            EXPECT_TRUE(test::near(test::at(largest, 60, 60), test::blue));
        }
    }
}

}  // namespace
}  // namespace qivo
