/*
 * Tests images::decode, images::write and images::square end to end. Each picture is built in
 * memory with the fixtures or made by vips or ImageMagick, run through the pipeline, and read back
 * pixel by pixel, with tolerances for lossy formats. Failures are checked by the exact Issue
 * message, and each test works inside its own TempFolder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "converter/engine/image_pipeline.h"
#include "core/helpers.h"
#include "platform/media.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/support/test_support.h"

namespace qivo {
namespace {

using test::at;
using test::near;
using test::TempFolder;

// Returns the message of an Issue thrown by body, or "(no error)" when nothing throws; other
// exception types are not caught and fail the test.
std::string messageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Issue& error) {
        return error.what();
    }
    return "(no error)";
}

// A JPEG whose EXIF block says "rotate 90° clockwise to display" (orientation 6).
void writeJpegWithOrientation6(const platform::Bitmap& bitmap, const std::filesystem::path& path) {
    // A plain JPEG is written beside the target first and then patched, because the pipeline's
    // writer is not asked to store an orientation.
    const auto plain = path.parent_path() / "plain.jpg";
    images::write(platform::media().imageFromBitmap(bitmap), plain, "jpg", 1.0);
    std::string jpeg = test::readFile(plain);
    // Checks the start-of-image marker so that inserting at offset 2 makes the new APP1 segment
    // the first one after it.
    ASSERT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    // The length of 32 is given because the literal contains NUL bytes; without the count, the
    // string would end at the first "\0".
    const std::string exif(
        "Exif\0\0"
        "MM\0\x2A\0\0\0\x08"        // big-endian TIFF header, IFD at 8
        "\0\x01"                    // one entry
        "\x01\x12\0\x03\0\0\0\x01"  // Orientation, SHORT, count 1
        "\0\x06\0\0"                // value 6
        "\0\0\0\0",                 // no next IFD
        32);
    // The APP1 length field counts its own two bytes plus the payload, but not the marker: 32 + 2
    // = 34.
    const size_t length = exif.size() + 2;
    std::string app1 = "\xFF\xE1";
    app1 += static_cast<char>(length >> 8);
    app1 += static_cast<char>(length & 0xFF);
    jpeg.insert(2, app1 + exif);
    test::writeFile(path, jpeg);
}

TEST(ImagePipeline, DecodesWithinTheLimitAndNeverEnlarges) {
    TempFolder folder;
    const auto big = folder / "big.png";
    // vips makes a 20000 × 10000 black PNG, which is larger than the default decode limit.
    ASSERT_EQ(test::tool("vips", {"black", big.string(), "20000", "10000"}).status, 0);
    // By default the longer side is scaled down to 12000 and the aspect ratio is kept: 20000 ×
    // 10000 becomes 12000 × 6000.
    const auto large = images::decode(big);
    EXPECT_EQ(large.width(), 12000);
    EXPECT_EQ(large.height(), 6000);

    const auto small = folder / "small.png";
    test::writePng(test::filled(100, 50, test::red), small);
    // A picture below the limit keeps its exact size and is never scaled up.
    const auto bitmap = images::decode(small).toBitmap();
    EXPECT_EQ(bitmap.width, 100);
    EXPECT_EQ(bitmap.height, 50);
    EXPECT_EQ(at(bitmap, 99, 49), test::red);

    // With an explicit limit of 1024, the same file becomes 1024 × 512.
    const auto icon = images::decode(big, 1024);
    EXPECT_EQ(icon.width(), 1024);
    EXPECT_EQ(icon.height(), 512);
}

TEST(ImagePipeline, AppliesTheStoredOrientation) {
    TempFolder folder;
    auto stored = test::filled(40, 20, test::red);
    test::paint(stored, 0, 0, 10, 20, test::blue);  // left band, shown on top once upright
    // Orientation 6 turns the stored 40 × 20 picture into a 20 × 40 one, and the left band
    // (columns 0 to 9) becomes the top rows 0 to 9, so (10, 3) should be blue and (10, 36) red.
    writeJpegWithOrientation6(stored, folder / "portrait.jpg");

    const auto upright = test::decode(folder / "portrait.jpg");
    ASSERT_EQ(upright.width, 20);
    ASSERT_EQ(upright.height, 40);
    EXPECT_TRUE(near(at(upright, 10, 3), test::blue));
    EXPECT_TRUE(near(at(upright, 10, 36), test::red));
}

TEST(ImagePipeline, TakesTheFirstFrameOfAnAnimation) {
    TempFolder folder;
    const auto gif = (folder / "anim.gif").string();
    // ImageMagick makes a two-frame GIF; identify lists a second frame as "anim.gif[1]", which
    // confirms the file really is animated.
    ASSERT_EQ(
        test::tool("convert", {"-size", "20x20", "xc:red", "xc:blue", "-loop", "0", gif}).status,
        0);
    ASSERT_NE(test::tool("identify", {gif}).out.find("anim.gif[1]"), std::string::npos);

    const auto frame = test::decode(gif);
    ASSERT_EQ(frame.width, 20);
    ASSERT_EQ(frame.height, 20);
    // A small tolerance of 2 allows for the GIF palette.
    EXPECT_TRUE(near(at(frame, 10, 10), test::red, 2));
}

struct TransparencyCase {
    std::string ext;
    std::string magic;  // leading bytes of the format (at offset 4 for HEIC)
    bool flattened;
};

TEST(ImagePipeline, FlattensOntoWhiteOnlyForJpegAndBmp) {
    const TransparencyCase cases[] = {
        {"jpg", "\xFF\xD8\xFF", true}, {"bmp", "BM", true},         {"png", "\x89PNG", false},
        {"tiff", "II*", false},        {"heic", "ftypheic", false}, {"gif", "GIF8", false},
    };
    TempFolder folder;
    // The left half is fully transparent and the right half is opaque blue, so (4, 16) tests how
    // transparency is handled and (28, 16) tests the colour.
    auto half = test::filled(32, 32, test::clear);
    test::paint(half, 16, 0, 32, 32, test::blue);
    const auto image = platform::media().imageFromBitmap(half);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const auto out = folder / ("out." + c.ext);
        images::write(image, out, c.ext, 0.9);
        const std::string bytes = test::readFile(out);
        // HEIC files start with a 4-byte box size, so the "ftypheic" brand is looked for at offset
        // 4.
        const size_t magicAt = c.ext == "heic" ? 4 : 0;
        EXPECT_EQ(bytes.substr(magicAt, c.magic.size()), c.magic);

        const auto back = test::decode(out);
        ASSERT_EQ(back.width, 32);
        ASSERT_EQ(back.height, 32);
        if (c.flattened) {
            EXPECT_TRUE(near(at(back, 4, 16), {255, 255, 255, 255}));
        } else {
            EXPECT_EQ(at(back, 4, 16)[3], 0);
        }
        // The wide tolerance of 24 allows for lossy JPEG and HEIC colour shifts in the blue half.
        EXPECT_TRUE(near(at(back, 28, 16), test::blue, 24));
    }
}

// The scale is 64 / 300, so the 100 rows become about 21.3 rows, centred at roughly rows 21 to 42;
// rows 0, 15, 48 and 63 should therefore stay transparent.
TEST(ImagePipeline, SquaresOntoATransparentCentredCanvas) {
    // 300 × 100 → 64: the picture spans the width and about 21 rows in the middle.
    const auto wide =
        images::square(platform::media().imageFromBitmap(test::filled(300, 100, test::red)), 64);
    const auto canvas = wide.toBitmap();
    ASSERT_EQ(canvas.width, 64);
    ASSERT_EQ(canvas.height, 64);
    for (int y : {0, 15, 48, 63})
        EXPECT_EQ(at(canvas, 32, y)[3], 0) << "row " << y;
    for (int x : {0, 32, 63})
        EXPECT_TRUE(near(at(canvas, x, 32), test::red)) << "column " << x;
    int opaqueRows = 0;
    for (int y = 0; y < 64; ++y)
        opaqueRows += at(canvas, 32, y)[3] > 128;
    EXPECT_NEAR(opaqueRows, 21, 1);

    // 10 × 10 → 256: scaled up to fill the whole canvas, halves kept apart.
    auto halves = test::filled(10, 10, test::green);
    // Enlarged 25.6 times, the green columns 0 to 4 become canvas columns 0 to 127 and the blue
    // ones become 128 to 255.
    test::paint(halves, 5, 0, 10, 10, test::blue);
    const auto big = images::square(platform::media().imageFromBitmap(halves), 256).toBitmap();
    ASSERT_EQ(big.width, 256);
    ASSERT_EQ(big.height, 256);
    EXPECT_TRUE(near(at(big, 0, 0), test::green));
    EXPECT_TRUE(near(at(big, 0, 255), test::green));
    EXPECT_TRUE(near(at(big, 255, 0), test::blue));
    EXPECT_TRUE(near(at(big, 255, 255), test::blue));
    EXPECT_TRUE(near(at(big, 64, 128), test::green));
    EXPECT_TRUE(near(at(big, 192, 128), test::blue));
}

TEST(ImagePipeline, FileNamesAreTakenLiterally) {
    // Image libraries read options and patterns out of names ("x.png[fail]", "%03d").
    TempFolder folder;
    const auto image = platform::media().imageFromBitmap(test::filled(8, 8, test::red));
    for (const char* ext : {"png", "jpg", "heic", "tiff", "gif", "bmp"}) {
        // The name holds a printf-style pattern and a bracket; each write must create exactly this
        // file, so the folder ends up with six entries and no expanded names.
        const auto target = folder / (std::string("scan%03d[1]-converted.") + ext);
        images::write(image, target, ext, 0.9);
        const auto back = test::decode(target);
        EXPECT_EQ(back.width, 8) << ext;
        EXPECT_TRUE(near(at(back, 4, 4), test::red, 16)) << ext;
    }
    EXPECT_EQ(fm().list(folder.path().string()).size(), 6u);

    test::writePng(test::filled(4, 4, test::green), folder / "pic.png");
    // "pic.png" and "pic.png[fail]" are different files. Decoding the bracketed name must read the
    // 6 × 6 blue picture, not the 4 × 4 green one with "[fail]" taken as an option. The tolerance
    // is 0 because PNG is lossless.
    test::writePng(test::filled(6, 6, test::blue), folder / "pic.png[fail]");
    const auto bracketed = test::decode(folder / "pic.png[fail]");
    EXPECT_EQ(bracketed.width, 6);
    EXPECT_TRUE(near(at(bracketed, 2, 2), test::blue, 0));
}

TEST(ImagePipeline, WriteFailuresCreateNothingOrSayWhy) {
    TempFolder folder;
    const auto image = platform::media().imageFromBitmap(test::filled(8, 8, test::red));
    // An unsupported format must report why and leave no partial file behind.
    EXPECT_EQ(messageOf([&] { images::write(image, folder / "out.webp", "webp", 0.9); }),
              "This output format is unavailable on this Mac.");
    EXPECT_FALSE(std::filesystem::exists(folder / "out.webp"));
    // A missing parent folder gives the general write message instead.
    EXPECT_EQ(messageOf([&] { images::write(image, folder / "missing" / "out.png", "png", 0.9); }),
              "Could not write image.");
}

TEST(ImagePipeline, UnreadableAndUndecodableInputs) {
    TempFolder folder;
    test::writeFile(folder / "notes.png", "just some text, not a picture\n");
    test::writeFile(folder / "broken.png", std::string("\x89PNG\r\n\x1A\n", 8) + "garbage");
    // A named pipe is a path that exists but is not a regular file; decoding must refuse it
    // instead of waiting on a read.
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"missing.png", "Cannot read this image. Use a supported image file."},
        {"notes.png", "Cannot read this image. Use a supported image file."},
        {"pipe.png", "Cannot read this image. Use a supported image file."},
        {".", "Cannot read this image. Use a supported image file."},
        {"broken.png", "Could not decode image."},
    };
    for (const auto& [name, message] : cases) {
        EXPECT_EQ(messageOf([&] { images::decode(folder / name); }), message) << name;
    }

    // A picture the user may not read (root reads anything, so ask as "nobody").
    test::writePng(test::filled(4, 4, test::red), folder / "private.png");
    // Mode 0600 leaves the file readable only to its owner; runAsNobody runs the check as another
    // user and reports 0 when the expected message came back.
    chmod((folder / "private.png").c_str(), 0600);
    EXPECT_EQ(test::runAsNobody([&] {
                  return messageOf([&] { images::decode(folder / "private.png"); }) ==
                                 "Cannot read this image. Use a supported image file."
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(test::decode(folder / "private.png").width, 4);  // readable to its owner
}

TEST(ImagePipeline, ADecodedImageCanBeUsedMoreThanOnce) {
    // Decoding streams the file once; later uses must still see the whole picture.
    TempFolder folder;
    auto picture = test::filled(300, 200, test::red);
    test::paint(picture, 0, 150, 300, 200, test::green);
    test::writePng(picture, folder / "in.png");
    const auto image = images::decode(folder / "in.png");
    // The first PNG write is repeated after the JPEG to show that the image still works on a third
    // use.
    for (const char* ext : {"png", "jpg", "png"}) {
        images::write(image, folder / (std::string("again.") + ext), ext, 0.9);
        const auto back = test::decode(folder / (std::string("again.") + ext));
        // Rows 150 to 199 are green, so (150, 190) checks that the bottom of the picture survived
        // each write.
        EXPECT_TRUE(near(at(back, 150, 190), test::green)) << ext;
    }
    // Squared to 32, the 300 × 200 picture is about 32 × 21.3, placed from row 5.3; canvas row 8
    // maps back to source row 25, which lies in the red part.
    EXPECT_TRUE(near(at(images::square(image, 32).toBitmap(), 16, 8), test::red));
}

}  // namespace
}  // namespace qivo
