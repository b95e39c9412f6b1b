/*
 * Runs converter::convert, converter::combine and pdf::pages end to end on files written into a
 * temporary folder owned by each test's fixture. The helpers build the inputs: PDFs drawn from
 * bitmaps through the platform media writer, one-page PDFs written by hand, and a generated
 * multi-page text PDF with its own cross-reference table, which qpdf can then rotate or encrypt.
 * Each test checks what was written by decoding it or by reading it back with outside tools such
 * as pdftoppm and pdfimages. For each failure it checks the exact user-facing sentence and that no
 * partial output is left in the folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "converter/engine/convert_group.h"
#include "converter/engine/converter.h"
#include "converter/engine/image_pipeline.h"
#include "converter/engine/pdf_pages.h"
#include "platform/media.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/platform/scoped_variable.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::messageOf;
using qivo::test::TempFolder;

namespace {

// A PDF with one page per bitmap, each page as large in points as the bitmap in pixels.
void makePdf(const fs::path& path, const std::vector<platform::Bitmap>& pages) {
    // Pages are added in list order, and finish is called once after the last one to complete the
    // file.
    const auto writer = platform::media().writePdf(path.native());
    for (const auto& page : pages)
        writer->addPage(page);
    writer->finish();
}

void qpdf(const std::vector<std::string>& arguments) {
    const auto result = test::tool("qpdf", arguments);
    // Any other exit status fails the test, with qpdf's error output attached; as an ASSERT inside
    // a void helper, it returns only from this function.
    ASSERT_TRUE(result.status == 0 || result.status == 3) << result.err;  // 3: warnings only
}

// The folder is listed without recursion and the names are sorted, so comparisons do not depend on
// the directory iteration order.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder))
        result.push_back(entry.path().filename());
    std::sort(result.begin(), result.end());
    return result;
}

// A one-page PDF written by hand: `box` holds the page's box entries, `content` its drawing.
void handMadePdf(const fs::path& path, const std::string& box, const std::string& content = "") {
    // There is no cross-reference table, only a trailer that points at the catalog. The stream
    // Length is the content's byte count, and the newline before endstream lies outside it.
    test::writeFile(path,
                    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                    "3 0 obj << /Type /Page /Parent 2 0 R " +
                        box + " /Contents 4 0 R >> endobj\n4 0 obj << /Length " +
                        std::to_string(content.size()) + " >> stream\n" + content +
                        "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
}

// A PDF of `count` pages of text and strokes in a base font, in three page sizes, every third
// page shown turned a quarter: what the page readers' font and glyph caches work on.
void writeTextPdf(const fs::path& path, int count) {
    // An object's number is its index plus one: 1 is the catalog, 2 is the page tree (filled in
    // after the loop, once its kids are known) and 3 is the font. Each page then adds two objects,
    // the page itself and its content stream.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int page = 0; page < count; ++page) {
        // Font sizes cycle through 9, 12, 15 and 18, and the text start moves down 7 points per
        // page. For example, page index 4 uses 9 + 4 % 4 * 3 = 9 at y = 560 - 28 = 532.
        std::string content = "BT /F1 " + std::to_string(9 + page % 4 * 3) + " Tf 30 " +
                              std::to_string(560 - page * 7) + " Td 14 TL\n";
        // Thirty lines, each shown with the ' operator, which moves down by the 14-point leading
        // set by TL before drawing.
        for (int line = 0; line < 30; ++line)
            content += "(Page " + std::to_string(page + 1) + ", line " + std::to_string(line) +
                       ": glyphs drawn by each reader) '\n";
        // A stroked curve whose second control point rises 13 points per page, so each page's
        // drawing also differs.
        content += "ET 2 w 0.2 0.3 0.8 RG 40 40 m 200 " + std::to_string(90 + page * 13) +
                   " 300 20 500 120 c S\n";
        // Widths cycle through 595, 842 and 300 against a fixed height of 595, giving square,
        // landscape and narrow portrait pages.
        const int width = page % 3 == 0 ? 595 : page % 3 == 1 ? 842 : 300;
        // The content stream is pushed right after its page, so its 1-based number is the current
        // size plus 2, and the page's number is contentId - 1. For page index 0: the size is 3,
        // the page is object 4 and its content is object 5.
        const int contentId = static_cast<int>(objects.size()) + 2;
        // Only the 300-wide pages (indices 2, 5, 8, ...) carry /Rotate 90.
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) +
                          " 595] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(contentId) + " 0 R" +
                          (page % 3 == 2 ? " /Rotate 90" : "") + " >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "endstream");
        kids += std::to_string(contentId - 1) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    // Each offset is recorded before its object is appended, so it is the byte position of that
    // object's "N 0 obj" line, as the xref needs.
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The xref begins with the free entry for object 0, so it lists one more entry than there are
    // objects, and /Size below matches that count.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[24];
        // Each xref entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, the type
        // and a two-character line end. The 24-byte buffer holds that plus the terminator.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer << /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    test::writeFile(path, pdf);
}

// gtest builds a new fixture for each test, so each test has its own TempFolder.
class Dispatcher : public ::testing::Test {
protected:
    TempFolder place;
};

}  // namespace

// The input is not real audio, so every case passes only if the format check runs before the input
// is read. The final listing shows that none of the cases created a file.
TEST_F(Dispatcher, RefusesAFormatOutsideTheGroupBeforeWritingAnything) {
    test::writeFile(place / "song.wav", "not even audio");
    const struct {
        ConvertGroup group;
        std::string ext;
    } cases[] = {{ConvertGroup::audio, "flac"},
                 {ConvertGroup::images, "pdf"},
                 {ConvertGroup::documents, "md"},
                 {ConvertGroup::video, "avi"},
                 {ConvertGroup::pdf, "tiff"}};
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] {
                      converter::convert(place / "song.wav", place / ("out." + c.ext), c.group,
                                         c.ext, 0.9);
                  }),
                  "Unsupported output format.")
            << c.ext;
    }
    EXPECT_EQ(names(place.path()), std::vector<std::string>{"song.wav"});
}

TEST_F(Dispatcher, ImagesAndOnePagePdfs) {
    platform::Bitmap picture = test::filled(64, 40, test::red);
    test::paint(picture, 0, 0, 8, 8, test::blue);
    test::writePng(picture, place / "photo.png");

    auto written = converter::convert(place / "photo.png", place / "photo-converted.jpg",
                                      ConvertGroup::images, "jpg", 0.9);
    EXPECT_EQ(written, std::vector<fs::path>{place / "photo-converted.jpg"});
    const auto jpeg = test::decode(place / "photo-converted.jpg");
    EXPECT_EQ(jpeg.width, 64);
    // The sample is taken at (40, 30), well away from the 8 × 8 blue corner, so JPEG blurring at
    // that edge does not reach it.
    EXPECT_TRUE(test::near(test::at(jpeg, 40, 30), test::red));

    written = converter::convert(place / "photo.png", place / "photo-converted.pdf",
                                 ConvertGroup::pdf, "pdf", 0.9);
    EXPECT_EQ(written, std::vector<fs::path>{place / "photo-converted.pdf"});
    const auto document = platform::media().openPdf((place / "photo-converted.pdf").native());
    ASSERT_EQ(document->pageCount(), 1);
    // An image page is one point per pixel, so the 64 × 40 bitmap gives a 64 × 40 point page.
    EXPECT_DOUBLE_EQ(document->page(0).width, 64);
    EXPECT_DOUBLE_EQ(document->page(0).height, 40);
    // The pixels come back through an independent renderer, unchanged (lossless page).
    const auto rendered = test::tool(
        "pdftoppm", {"-r", "72", "-png", "-singlefile", (place / "photo-converted.pdf").native(),
                     (place / "back").native()});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    // At 72 dpi one point renders as one pixel, so the rendered page comes back at the bitmap's
    // own size.
    const auto back = test::decode(place / "back.png");
    ASSERT_EQ(back.width, 64);
    ASSERT_EQ(back.height, 40);
    EXPECT_TRUE(test::near(test::at(back, 3, 3), test::blue, 2));
    EXPECT_TRUE(test::near(test::at(back, 40, 30), test::red, 2));

    // A JPEG shown as stored keeps its own bytes inside the PDF.
    images::write(platform::media().imageFromBitmap(picture), place / "shot.jpg", "jpg", 0.8);
    converter::convert(place / "shot.jpg", place / "shot-converted.pdf", ConvertGroup::pdf, "pdf",
                       0.9);
    const auto extracted = test::tool("pdfimages", {"-all", (place / "shot-converted.pdf").native(),
                                                    (place / "inside").native()});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(test::readFile(place / "inside-000.jpg"), test::readFile(place / "shot.jpg"));
    // And so it does as a page of a combined PDF.
    converter::combine({place / "photo.png", place / "shot.jpg"}, place / "both.pdf");
    // -f 2 starts extraction at page 2, so the first file written, second-000.jpg, comes from the
    // JPEG's page.
    const auto pages = test::tool("pdfimages", {"-all", "-f", "2", (place / "both.pdf").native(),
                                                (place / "second").native()});
    ASSERT_EQ(pages.status, 0) << pages.err;
    EXPECT_EQ(test::readFile(place / "second-000.jpg"), test::readFile(place / "shot.jpg"));

    // The upper-case extension is still taken as a PDF: the content is never read, and the refusal
    // leaves no output.
    test::writeFile(place / "scan.PDF", "whatever");
    EXPECT_EQ(messageOf([&] {
                  converter::convert(place / "scan.PDF", place / "x.pdf", ConvertGroup::pdf, "pdf",
                                     0.9);
              }),
              "This is already a PDF. Choose PNG or JPEG to export its pages.");
    EXPECT_FALSE(fs::exists(place / "x.pdf"));
}

// report.pdf and its copy SCAN.PDF are real three-page PDFs, while broken.png is not an image.
TEST_F(Dispatcher, ACombinedPdfRefusesAPdfAndNamesTheFileThatFailed) {
    test::writePng(test::filled(40, 30, test::red), place / "photo.png");
    makePdf(place / "report.pdf",
            {test::filled(20, 30, test::blue), test::filled(20, 30, test::green),
             test::filled(20, 30, test::red)});
    fs::copy_file(place / "report.pdf", place / "SCAN.PDF");
    test::writeFile(place / "broken.png", "not a picture");
    const std::string alreadyPdf = "This is already a PDF. Choose PNG or JPEG to export its pages.";
    const struct {
        std::vector<std::string> inputs;
        std::string message;
    } cases[] = {
        // A PDF is never drawn as a picture of its first page: the whole build is refused,
        // before any other input is read.
        {{"photo.png", "report.pdf"}, "\u201Creport.pdf\u201D: " + alreadyPdf},
        {{"broken.png", "SCAN.PDF"}, "\u201CSCAN.PDF\u201D: " + alreadyPdf},
        {{"photo.png", "broken.png"},
         "\u201Cbroken.png\u201D: Cannot read this image. Use a supported image file."},
    };
    // In the second case broken.png comes first, yet the PDF is the one reported, so PDFs are
    // refused before any image is decoded. In the third case, which has no PDF, the unreadable
    // image is named.
    for (const auto& c : cases) {
        std::vector<fs::path> inputs;
        for (const auto& name : c.inputs)
            inputs.push_back(place / name);
        // The last input's name is attached to any failure so the case can be told apart.
        EXPECT_EQ(messageOf([&] { converter::combine(inputs, place / "combined.pdf"); }), c.message)
            << c.inputs.back();
        EXPECT_FALSE(fs::exists(place / "combined.pdf")) << c.inputs.back();
    }
}

TEST_F(Dispatcher, MemoryRunningOutWhileDecodingIsOneSentenceAndLeavesNothing) {
    test::writePng(test::filled(40, 30, test::red), place / "photo.png");
    // Every decode of this test build fails as a failed allocation in the decoder would.
    const test::ScopedVariable outOfMemory("QIVO_TEST_DECODE_OUT_OF_MEMORY", "1");
    const std::string sentence = "There is not enough memory to convert this file.";
    const struct {
        ConvertGroup group;
        std::string ext;
    } cases[] = {
        {ConvertGroup::images, "jpg"}, {ConvertGroup::icons, "ico"}, {ConvertGroup::pdf, "pdf"}};
    // Images, icons and PDF all decode the PNG, so all three must turn the failed decode into the
    // same sentence.
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] {
                      converter::convert(place / "photo.png", place / ("out." + c.ext), c.group,
                                         c.ext, 0.9);
                  }),
                  sentence)
            << c.ext;
    }
    // A combined PDF names the picture it could not take.
    EXPECT_EQ(messageOf([&] { converter::combine({place / "photo.png"}, place / "combined.pdf"); }),
              "\u201Cphoto.png\u201D: " + sentence);
    // Only the input remains: none of the failed calls left an output file or a page folder.
    EXPECT_EQ(names(place.path()), std::vector<std::string>{"photo.png"});
}

TEST_F(Dispatcher, ExportsEveryPageUprightAtTheExportSize) {
    // A portrait A4 page, a huge page and a landscape page shown rotated by a quarter turn.
    platform::Bitmap a4 = test::filled(595, 842, test::green);
    platform::Bitmap huge = test::filled(10000, 5000, test::blue);
    platform::Bitmap landscape = test::filled(842, 595, test::red);
    test::paint(landscape, 0, 0, 40, 40, test::blue);  // marker in the top-left corner
    // plain.pdf holds an A4 page and a 10000 × 5000 point page. wide.pdf holds one landscape page,
    // which qpdf turns a quarter into turned.pdf.
    makePdf(place / "plain.pdf", {a4, huge});
    makePdf(place / "wide.pdf", {landscape});
    qpdf({"--rotate=+90", (place / "wide.pdf").native(), (place / "turned.pdf").native()});

    auto pages = converter::convert(place / "plain.pdf", place / "plain-converted.png",
                                    ConvertGroup::pdf, "png", 0.9);
    ASSERT_EQ(pages.size(), 2u);
    // Pages go into a folder named after the target's stem, numbered from 001 with three digits
    // and written with the target's extension.
    EXPECT_EQ(pages[0], place / "plain-converted/page-001.png");
    EXPECT_EQ(pages[1], place / "plain-converted/page-002.png");
    const auto first = test::decode(pages[0]);
    // The 595 × 842 point A4 page is exported at twice its size, 1190 × 1684.
    EXPECT_EQ(first.width, 1190);
    EXPECT_EQ(first.height, 1684);
    const auto second = test::decode(pages[1]);
    // The huge page is not doubled: 10000 × 5000 comes out at 8000 × 4000, scaled down with its
    // 2:1 shape kept.
    EXPECT_EQ(second.width, 8000);
    EXPECT_EQ(second.height, 4000);

    pages = converter::convert(place / "turned.pdf", place / "turned-converted.png",
                               ConvertGroup::pdf, "png", 0.9);
    ASSERT_EQ(pages.size(), 1u);
    const auto turned = test::decode(pages[0]);
    // Turned a quarter, the 842 × 595 page stands upright as a portrait page, so it exports at the
    // doubled A4 size, 1190 × 1684.
    EXPECT_EQ(turned.width, 1190);
    EXPECT_EQ(turned.height, 1684);
    // A quarter turn clockwise moves the top-left marker to the top-right corner.
    EXPECT_TRUE(test::near(test::at(turned, 1190 - 20, 20), test::blue, 8));
    EXPECT_TRUE(test::near(test::at(turned, 20, 20), test::red, 8));
}

TEST_F(Dispatcher, PagesAreTheirCropBoxAndAnAbsurdSizeIsTooLarge) {
    // Red paper 600 × 800 points, cropped to the blue 300 × 400 in its middle: viewers show the
    // crop box, and so does the export.
    handMadePdf(place / "cropped.pdf", "/MediaBox [0 0 600 800] /CropBox [100 100 400 500]",
                "1 0 0 rg 0 0 600 800 re f 0 0 1 rg 100 100 300 400 re f");
    const auto pages = converter::convert(place / "cropped.pdf", place / "cropped-converted.png",
                                          ConvertGroup::pdf, "png", 0.9);
    ASSERT_EQ(pages.size(), 1u);
    const auto page = test::decode(pages[0]);
    // The 300 × 400 point crop box doubles to 600 × 800 pixels. Blue at the four corners and the
    // centre shows that none of the red paper outside the crop box is drawn.
    EXPECT_EQ(page.width, 600);
    EXPECT_EQ(page.height, 800);
    for (auto [x, y] : {std::pair{2, 2}, {597, 2}, {300, 400}, {2, 797}, {597, 797}})
        EXPECT_TRUE(test::near(test::at(page, x, y), test::blue, 8)) << x << ", " << y;

    // A box of 400 digits is an infinite size.
    handMadePdf(place / "absurd.pdf", "/MediaBox [0 0 " + std::string(400, '9') + " 10]");
    EXPECT_EQ(messageOf([&] {
                  converter::convert(place / "absurd.pdf", place / "absurd-converted.png",
                                     ConvertGroup::pdf, "png", 0.9);
              }),
              "PDF page too large.");
    // Failing on the page size leaves no page folder behind.
    EXPECT_FALSE(fs::exists(place / "absurd-converted"));
}

TEST_F(Dispatcher, PagesToJpegAreWhereTransparentAndNamedInOrder) {
    platform::Bitmap glass = test::filled(100, 80, test::clear);
    test::paint(glass, 50, 0, 100, 80, test::blue);
    makePdf(place / "scan.pdf", {glass, glass, glass});
    const auto pages = converter::convert(place / "scan.pdf", place / "scan-converted.jpg",
                                          ConvertGroup::pdf, "jpg", 0.9);
    EXPECT_EQ(pages, (std::vector<fs::path>{place / "scan-converted/page-001.jpg",
                                            place / "scan-converted/page-002.jpg",
                                            place / "scan-converted/page-003.jpg"}));
    const auto page = test::decode(pages[2]);
    // The page exports at double size, 200 × 160. (10, 10) lies in the transparent left half,
    // which must come out opaque white since JPEG has no alpha, and (150, 80) lies in the blue
    // right half.
    EXPECT_TRUE(test::near(test::at(page, 10, 10), {255, 255, 255, 255}));
    EXPECT_TRUE(test::near(test::at(page, 150, 80), test::blue));
}

TEST_F(Dispatcher, RefusesLockedAndNonPdfInputsAndCleansUpAFailedExport) {
    makePdf(place / "open.pdf", {test::filled(50, 50, test::red)});
    qpdf({"--encrypt", "secret", "owner", "256", "--", (place / "open.pdf").native(),
          (place / "locked.pdf").native()});
    test::writePng(test::filled(10, 10, test::red), place / "picture.png");
    // An encrypted PDF, a PNG and a path that does not exist all get the same sentence, and none
    // of them leaves a page folder.
    for (const char* input : {"locked.pdf", "picture.png", "missing.pdf"}) {
        EXPECT_EQ(messageOf([&] {
                      converter::convert(place / input, place / "out-converted.png",
                                         ConvertGroup::pdf, "png", 0.9);
                  }),
                  "Choose an unlocked PDF to export its pages.")
            << input;
        EXPECT_FALSE(fs::exists(place / "out-converted"));
    }

    // Page 2 of 3 cannot be written (something already sits at its name): the whole page
    // folder goes, and the error is reported. The same for a cancellation before page 2.
    makePdf(place / "three.pdf", std::vector<platform::Bitmap>(3, test::filled(30, 30, test::red)));
    const fs::path folder = place / "three-converted";
    for (bool cancel : {false, true}) {
        int asked = 0;
        const std::string message = messageOf([&] {
            converter::convert(place / "three.pdf", place / "three-converted.png",
                               ConvertGroup::pdf, "png", 0.9, [&] {
                                   // Asked before every page.
                                   if (++asked == 2 && !cancel) {
                                       // A directory at page-002.png's path makes the write of
                                       // that page fail.
                                       fs::create_directories(folder / "page-002.png/x");
                                   }
                                   // In the cancel run only the second question answers yes; in
                                   // the other run every answer is no.
                                   return cancel && asked == 2;
                               });
        });
        // Pages are drawn on several threads: page 3 may be asked for before page 2 fails.
        EXPECT_GE(asked, 2);
        EXPECT_NE(message, "<no error>");
        EXPECT_FALSE(fs::exists(folder)) << message;
    }
}

TEST_F(Dispatcher, PagesExportedOnSeveralThreadsMatchAOneThreadExport) {
    writeTextPdf(place / "book.pdf", 14);
    for (const std::string ext : {"png", "jpg"}) {
        fs::create_directories(place / "one");
        fs::create_directories(place / "many");
        // One thread and no cancel callback: this run is the reference that the four-thread run
        // must match byte for byte.
        const auto one = pdf::pages(place / "book.pdf", place / "one" / ("book-converted." + ext),
                                    ext, 0.8, {}, 1);
        // Each page written counts once, whichever thread wrote it.
        std::vector<double> told;
        // Four threads and a progress callback. The callback must be called once per page, with
        // fractions rising in order from 1/14 to 14/14, even though pages finish on different
        // threads.
        const auto many =
            pdf::pages(place / "book.pdf", place / "many" / ("book-converted." + ext), ext, 0.8, {},
                       4, [&](double fraction) { told.push_back(fraction); });
        ASSERT_EQ(told.size(), 14u);
        for (size_t i = 0; i < told.size(); ++i)
            EXPECT_DOUBLE_EQ(told[i], static_cast<double>(i + 1) / 14);
        ASSERT_EQ(one.size(), 14u);
        ASSERT_EQ(many.size(), one.size());
        EXPECT_EQ(names(place / "many" / "book-converted"),
                  names(place / "one" / "book-converted"));
        for (size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(many[i].filename(), one[i].filename());
            EXPECT_EQ(many[i].parent_path(), place / "many" / "book-converted");
            // Byte-equal files show that drawing the pages concurrently changes nothing in the
            // output.
            EXPECT_TRUE(test::readFile(many[i]) == test::readFile(one[i])) << many[i];
        }
        // Index 2 is the third page, 300 × 595 with /Rotate 90, so upright it is 595 points wide,
        // doubled to 1190.
        EXPECT_EQ(test::decode(many[2]).width, 1190);  // the turned 300 × 595 page, upright
        // Both folders are removed so that the jpg round starts from empty folders.
        fs::remove_all(place / "one");
        fs::remove_all(place / "many");
    }
}

TEST_F(Dispatcher, CancellingMidDocumentLeavesNoPageFolder) {
    writeTextPdf(place / "book.pdf", 20);
    int asked = 0;
    // Cancel answers yes at the seventh question. The run must stop asking after that, report the
    // cancellation sentence and remove the page folder.
    EXPECT_EQ(messageOf([&] {
                  pdf::pages(
                      place / "book.pdf", place / "book-converted.png", "png", 0.9,
                      [&] { return ++asked == 7; }, 4);
              }),
              "The conversion was cancelled.");
    EXPECT_EQ(asked, 7);  // nothing asked, and so nothing drawn, after the answer
    EXPECT_FALSE(fs::exists(place / "book-converted"));
}

TEST_F(Dispatcher, EmptyPdfGivesNoPagesAndKeepsItsFolder) {
    test::writeFile(place / "none.pdf",
                    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                    "trailer << /Root 1 0 R >>\n%%EOF\n");
    // A page tree with no kids and a Count of 0 is not an error: the result is empty, and the page
    // folder is still created and kept.
    const auto pages = converter::convert(place / "none.pdf", place / "none-converted.png",
                                          ConvertGroup::pdf, "png", 0.9);
    EXPECT_TRUE(pages.empty());
    EXPECT_TRUE(fs::is_directory(place / "none-converted"));
}
