/*
 * Exercises the platform's PDF support through media(): pdfRenderSize turns a page box and a
 * rotation into pixel dimensions, openPdf reads, reports on and renders documents, and writePdf
 * builds new ones from bitmaps or from JPEG data passed through as it is. makePdf draws the
 * fixtures with cairo, and qpdf then rotates or encrypts them. Results are checked against the
 * command-line tools pdftoppm, pdfimages and vips, whose PPM output readPpm loads. The helpers
 * pixel, isRed and isWhite probe RGBA bitmaps stored row by row at four bytes per pixel, and
 * pattern gives fixed opaque test pictures. Failure cases check the thrown PlatformError's text or
 * code, and also that nothing is left in the target folder.
 */
#include <cairo-pdf.h>
#include <cairo.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/media.h"
#include "platform/system.h"
#include "tests/support/test_support.h"

namespace qivo::platform {
namespace {

using test::TempFolder;

// One fixture page: its size in PDF points and an optional drawing callback. When draw is left
// null, the page stays blank.
struct FixturePage {
    double width;
    double height;
    std::function<void(cairo_t*)> draw = nullptr;
};

// A PDF drawn with cairo, one page per entry.
void makePdf(const std::string& path, const std::vector<FixturePage>& pages) {
    // cairo needs a size when the surface is created, so the first page's size is used here. An
    // empty page list makes at() throw std::out_of_range.
    cairo_surface_t* surface =
        cairo_pdf_surface_create(path.c_str(), pages.at(0).width, pages.at(0).height);
    cairo_t* cr = cairo_create(surface);
    for (const auto& page : pages) {
        // Setting the size before drawing gives each page its own dimensions, for example A4
        // portrait followed by the same sheet in landscape.
        cairo_pdf_surface_set_size(surface, page.width, page.height);
        if (page.draw)
            page.draw(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the file out, so the status check after it also catches errors in writing,
    // not only errors in drawing.
    cairo_surface_finish(surface);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

// Fills a rectangle in an RGB colour whose parts run from 0 to 1. It uses the page's point
// coordinates, with the origin at the top left.
void fillRect(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b) {
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// Runs an external tool and fails the test, quoting the tool's standard error, unless it exits
// with status 0.
void run(const std::string& tool, const std::vector<std::string>& args) {
    ProcessResult result = runProcess(tool, args);
    ASSERT_EQ(result.status, 0) << tool << ": " << result.err;
}

struct Rgba {
    int r, g, b, a;
};
// Pixels are stored row by row at four bytes each, so (x, y) starts at byte (y × width + x) × 4.
// In a 1190-pixel-wide bitmap, (20, 20) starts at byte 95280. The coordinates are not checked
// against the bitmap's size.
Rgba pixel(const Bitmap& bitmap, int x, int y) {
    const auto* p = bitmap.rgba.data() + (static_cast<size_t>(y) * bitmap.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}
// Allows some slack in the red channel, so that colour conversion or smoothed edges still count as
// red, but requires full opacity.
bool isRed(Rgba p) {
    return p.r > 200 && p.g < 60 && p.b < 60 && p.a == 255;
}
// White must be exact, because unpainted page areas are expected to come out pure opaque white.
bool isWhite(Rgba p) {
    return p.r == 255 && p.g == 255 && p.b == 255 && p.a == 255;
}

// Reads a binary PPM (P6) into an opaque RGBA bitmap. It expects one byte per sample and no
// comments in the header, as pdftoppm and pdfimages write them.
Bitmap readPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Skips the single whitespace byte between the header and the pixel data. Without this step,
    // the first pixel would be read one byte early.
    in.get();
    Bitmap bitmap{width, height,
                  std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        char rgb[3];
        in.read(rgb, 3);
        for (int c = 0; c < 3; ++c)
            bitmap.rgba[i * 4 + c] = static_cast<std::uint8_t>(rgb[c]);
        bitmap.rgba[i * 4 + 3] = 255;
    }
    // The magic is checked only after reading, so a wrong file still returns a bitmap of whatever
    // size was parsed.
    EXPECT_EQ(magic, "P6");
    return bitmap;
}

// Colours follow from x and y and wrap at 256 through the byte cast. For example, at x = 40 and y
// = 0 the red byte is 280 − 256 = 24. Every pixel is opaque.
Bitmap pattern(int width, int height) {
    Bitmap bitmap{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.rgba.insert(bitmap.rgba.end(), {static_cast<std::uint8_t>(x * 7 + y),
                                                   static_cast<std::uint8_t>(y * 13),
                                                   static_cast<std::uint8_t>((x ^ y) * 5), 255});
    return bitmap;
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PdfRenderSize, FollowsTheDisplayedSizeScaleAndTruncation) {
    struct Case {
        double width, height;
        int rotation;
        PixelSize expected;
    };
    // Each case is a page box in points, a /Rotate angle and the expected pixel size. The basic
    // scale is 2, that is 144 pixels per inch over 72 points per inch, so 595 × 2 = 1190 and 842 ×
    // 2 = 1684.
    const Case cases[] = {
        {595, 842, 0, {1190, 1684}},     // A4 portrait at 144 pixels per inch
        {10000, 5000, 0, {8000, 4000}},  // capped at 8000 on the longer side
        {842, 595, 90, {1190, 1684}},    // a quarter turn shows the page upright
        {842, 595, -90, {1190, 1684}},   // negative angles too
        {842, 595, 270, {1190, 1684}},
        {842, 595, 180, {1684, 1190}},     // a half turn keeps width and height
        {595.3, 841.99, 0, {1190, 1683}},  // truncated, not rounded
        {9000, 1, 0, {8000, 1}},           // 0.888… pixel raised to 1
        {0.2, 0.2, 0, {1, 1}},
        {0, 0, 0, {1, 1}},  // an empty box renders at scale 2 and 1 × 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pdfRenderSize(c.width, c.height, c.rotation), c.expected)
            << c.width << " x " << c.height << " rotated " << c.rotation;
    }
    // No size at all for a box that is not a size.
    EXPECT_FALSE(pdfRenderSize(INFINITY, 10, 0));
    EXPECT_FALSE(pdfRenderSize(10, NAN, 0));
    // A negative side is refused, while a zero-sized box still gives 1 × 1, as in the table above.
    EXPECT_FALSE(pdfRenderSize(-1, 10, 0));
}

TEST(PdfDocument, RendersPagesAtTheExactSizeUprightOnWhite) {
    TempFolder folder;
    const std::string plain = folder / "plain.pdf";
    // Page 1: A4 portrait with a red mark in its top-left corner, nothing painted elsewhere.
    // Page 2: landscape media box with the same mark; it gets /Rotate 90 below.
    auto mark = [](cairo_t* cr) { fillRect(cr, 0, 0, 60, 60, 1, 0, 0); };
    // Page 2 is drawn in landscape with the mark at its media box's top-left corner. qpdf then
    // adds a quarter turn to page 2 only.
    makePdf(plain, {{595, 842, mark}, {842, 595, mark}});
    const std::string rotated = folder / "rotated.pdf";
    run("/usr/bin/qpdf", {plain, "--rotate=+90:2", rotated});

    const auto document = media().openPdf(rotated);
    ASSERT_FALSE(document->isLocked());
    ASSERT_EQ(document->pageCount(), 2);

    const PdfPage portrait = document->page(0);
    EXPECT_DOUBLE_EQ(portrait.width, 595);
    EXPECT_DOUBLE_EQ(portrait.height, 842);
    EXPECT_EQ(portrait.rotation, 0);
    const PixelSize portraitSize =
        *pdfRenderSize(portrait.width, portrait.height, portrait.rotation);
    // Renders at the size pdfRenderSize gives, which is 1190 × 1684 at scale 2 here.
    const Bitmap first = document->render(0, portraitSize.width, portraitSize.height);
    ASSERT_EQ(first.width, 1190);
    ASSERT_EQ(first.height, 1684);
    ASSERT_EQ(first.rgba.size(), 1190u * 1684 * 4);
    EXPECT_TRUE(isRed(pixel(first, 20, 20)));
    EXPECT_TRUE(isRed(pixel(first, 115, 115)));    // the mark is 120 pixels wide at scale 2
    EXPECT_TRUE(isWhite(pixel(first, 125, 125)));  // unpainted page area comes out white
    // The very last pixel, at the bottom right, is also white, so the page is drawn right to the
    // bitmap's edge.
    EXPECT_TRUE(isWhite(pixel(first, 1189, 1683)));

    const PdfPage landscape = document->page(1);
    EXPECT_DOUBLE_EQ(landscape.width, 842);
    EXPECT_DOUBLE_EQ(landscape.height, 595);
    // The page reports its media box unturned, 842 × 595, and the turn separately. Only
    // pdfRenderSize swaps the sides.
    EXPECT_EQ(landscape.rotation, 90);
    const PixelSize upright = *pdfRenderSize(landscape.width, landscape.height, landscape.rotation);
    ASSERT_EQ(upright, (PixelSize{1190, 1684}));
    const Bitmap second = document->render(1, upright.width, upright.height);
    ASSERT_EQ(second.width, 1190);
    ASSERT_EQ(second.height, 1684);
    // Turned a quarter clockwise, the media box's top-left corner is shown top-right.
    EXPECT_TRUE(isRed(pixel(second, 1189 - 20, 20)));
    // The other three corners stay white, so the mark appears only in its turned position.
    EXPECT_TRUE(isWhite(pixel(second, 20, 20)));
    EXPECT_TRUE(isWhite(pixel(second, 20, 1683 - 20)));
    EXPECT_TRUE(isWhite(pixel(second, 1189 - 20, 1683 - 20)));
}

TEST(PdfDocument, DrawsTheFileItOpenedEvenWhenTheNameIsReplaced) {
    TempFolder folder;
    const std::string opened = folder / "opened.pdf";
    const std::string other = folder / "other.pdf";
    // The opened file is a single page filled entirely with red. The replacement file has two
    // blank pages.
    makePdf(opened, {{100, 100, [](cairo_t* cr) { fillRect(cr, 0, 0, 100, 100, 1, 0, 0); }}});
    makePdf(other, {{100, 100}, {100, 100}});
    const auto document = media().openPdf(opened);
    ASSERT_EQ(std::rename(other.c_str(), opened.c_str()), 0);  // before the first page is drawn
    // One page and a red middle show that the document keeps reading the file it opened, not
    // whatever the name now points to.
    EXPECT_EQ(document->pageCount(), 1);
    // Rendering a 100-point page at 50 × 50 pixels halves it. The middle pixel (25, 25) lies
    // inside the red fill.
    EXPECT_TRUE(isRed(pixel(document->render(0, 50, 50), 25, 25)));
}

TEST(PdfDocument, ReportsLockedDocumentsWithoutTouchingTheirPages) {
    TempFolder folder;
    const std::string plain = folder / "plain.pdf";
    makePdf(plain, {{200, 200}});
    const std::string locked = folder / "locked.pdf";
    // With a non-empty user password the file cannot be opened without asking, so it counts as
    // locked.
    run("/usr/bin/qpdf", {"--encrypt", "user-secret", "owner-secret", "256", "--", plain, locked});
    // Encrypted with an empty user password: opens without asking, so it is not locked.
    const std::string ownerOnly = folder / "owner-only.pdf";
    run("/usr/bin/qpdf", {"--encrypt", "", "owner-secret", "256", "--", plain, ownerOnly});

    const auto document = media().openPdf(locked);
    EXPECT_TRUE(document->isLocked());
    // A locked document still opens and reports itself locked. Its page count and rendering throw
    // instead of reading pages.
    EXPECT_THROW(document->pageCount(), PlatformError);
    EXPECT_THROW(document->render(0, 10, 10), PlatformError);

    const auto open = media().openPdf(ownerOnly);
    EXPECT_FALSE(open->isLocked());
    EXPECT_EQ(open->pageCount(), 1);
    // The blank 200-point page, rendered at 20 × 20 pixels, is white.
    EXPECT_TRUE(isWhite(pixel(open->render(0, 20, 20), 10, 10)));
}

TEST(PdfDocument, FailsWithASentenceForFilesThatAreNotReadablePdfs) {
    TempFolder folder;
    // This file starts with the PNG signature, so it exists but is not a PDF. The empty file and a
    // path that does not exist complete the cases.
    test::writeFile(folder / "picture.png", "\x89PNG\r\n\x1a\nnot really");
    test::writeFile(folder / "empty.pdf", "");
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {folder / "picture.png", "is not a readable PDF."},
        {folder / "empty.pdf", "is not a readable PDF."},
        {folder / "missing.pdf", "No such file or directory."},
    };
    for (const auto& c : cases) {
        try {
            const auto document = media().openPdf(c.path);
            // This line is reached only if opening did not throw. The document is released at the
            // end of the try block.
            ADD_FAILURE() << c.path << " opened";
        } catch (const PlatformError& error) {
            const std::string message = error.what();
            // Each message names the path and ends with the cause. For a missing file, the cause
            // is the system's error text followed by a full stop.
            EXPECT_NE(message.find(c.path), std::string::npos) << message;
            EXPECT_TRUE(message.ends_with(c.expected)) << message;
        }
    }
    makePdf(folder / "one.pdf", {{100, 100}});
    const auto one = media().openPdf(folder / "one.pdf");
    // Page indexes run from 0 to pageCount() − 1. Both one past the end and a negative index
    // throw.
    EXPECT_THROW(one->page(1), PlatformError);
    EXPECT_THROW(one->page(-1), PlatformError);
}

TEST(PdfDocument, DocumentsRenderOnSeparateThreadsAtOnce) {
    TempFolder folder;
    auto draw = [](cairo_t* cr) {
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 24);
        for (int line = 0; line < 20; ++line) {
            cairo_move_to(cr, 40, 60 + line * 36);
            cairo_show_text(cr, "Several documents render at the same time.");
        }
        fillRect(cr, 0, 0, 60, 60, 1, 0, 0);
    };
    makePdf(folder / "text.pdf", {{595, 842, draw}, {595, 842, draw}, {595, 842, draw}});
    // The reference is the last page, rendered alone at 595 × 842, which is scale 1 for an A4
    // page.
    const Bitmap alone = media().openPdf(folder / "text.pdf")->render(2, 595, 842);
    std::vector<Bitmap> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // Each thread opens its own document on the same file and writes only its own slot of
        // results, so no locking is needed. After the loop, each slot holds the last page, the
        // same page that was rendered alone above.
        threads.emplace_back([&, t] {
            const auto document = media().openPdf(folder / "text.pdf");
            for (int page = 0; page < document->pageCount(); ++page)
                results[t] = document->render(page, 595, 842);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results) {
        // At scale 1 the 60-point mark covers pixels 0 to 59, so (10, 10) is red.
        EXPECT_TRUE(isRed(pixel(result, 10, 10)));
        // Byte-for-byte equality shows that rendering on several threads at once does not change
        // the result.
        EXPECT_EQ(result.rgba, alone.rgba);
    }
}

// Text in two faces and sizes, a translucent gradient and curves: what fonts, glyph caches and
// antialiasing act on.
void drawTextAndShapes(cairo_t* cr, const char* face, double size, int seed) {
    cairo_select_font_face(cr, face, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int line = 0; line < 12; ++line) {
        // Lines are spaced 1.4 times the font size apart, starting 40 points down. The seed shifts
        // the line numbers shown in the text.
        cairo_move_to(cr, 20, 40 + line * size * 1.4);
        cairo_show_text(cr, ("Line " + std::to_string(line + seed) + " of glyphs, shapes").c_str());
    }
    cairo_pattern_t* gradient = cairo_pattern_create_linear(20, 0, 300, 0);
    cairo_pattern_add_color_stop_rgba(gradient, 0, 0.9, 0.3, 0.2, 0.8);
    cairo_pattern_add_color_stop_rgba(gradient, 1, 0.2, 0.4, 0.9, 0.3);
    cairo_rectangle(cr, 20, 10, 280, 20);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    // The context holds its own reference to the gradient, so the gradient can be released once
    // the fill is done.
    cairo_pattern_destroy(gradient);
    // The circle's centre moves 10 points to the right per seed, so pages drawn with different
    // seeds differ in shape as well as in text.
    cairo_arc(cr, 150 + seed * 10, 60, 25, 0, 2 * M_PI);
    cairo_set_line_width(cr, 1.5);
    cairo_set_source_rgb(cr, 0.3, 0.2, 0.6);
    cairo_stroke(cr);
}

TEST(PdfDocument, PagesRenderedInARowMatchEachPageRenderedAlone) {
    TempFolder folder;
    const std::string plain = folder / "plain.pdf";
    // Four pages mix faces, sizes and page boxes: A4 portrait, a landscape page that qpdf turns
    // below, a small 300 × 120 strip, and A4 again.
    makePdf(plain, {{595, 842, [](cairo_t* cr) { drawTextAndShapes(cr, "sans-serif", 14, 0); }},
                    {842, 595, [](cairo_t* cr) { drawTextAndShapes(cr, "serif", 22, 1); }},
                    {300, 120, [](cairo_t* cr) { drawTextAndShapes(cr, "sans-serif", 6, 2); }},
                    {595, 842, [](cairo_t* cr) { drawTextAndShapes(cr, "serif", 9, 3); }}});
    const std::string path = folder / "mixed.pdf";
    run("/usr/bin/qpdf", {plain, "--rotate=+90:2", path});

    // In a row through one document: every page, then the first again smaller and as before,
    // so fonts and the drawing surface are reused across sizes, faces and rotations.
    struct Render {
        int page;
        PixelSize size;
    };
    std::vector<Render> renders;
    const auto document = media().openPdf(path);
    for (int i = 0; i < document->pageCount(); ++i) {
        const PdfPage page = document->page(i);
        // The sizes come from pdfRenderSize at scale 2: 1190 × 1684, then 1190 × 1684 again for
        // the turned landscape page, then 600 × 240, then 1190 × 1684.
        renders.push_back({i, *pdfRenderSize(page.width, page.height, page.rotation)});
    }
    ASSERT_EQ(renders.size(), 4u);
    EXPECT_EQ(renders[1].size, (PixelSize{1190, 1684}));
    // Page 1 is rendered at 297 × 421, about half scale, and then again at its first size. A
    // smaller render is thus followed by a larger one on the same document.
    renders.push_back({0, {297, 421}});
    renders.push_back(renders[0]);
    for (const auto& r : renders) {
        const Bitmap inRow = document->render(r.page, r.size.width, r.size.height);
        // A fresh document for each comparison gives a reference that no earlier render on it has
        // touched.
        const Bitmap alone = media().openPdf(path)->render(r.page, r.size.width, r.size.height);
        ASSERT_EQ(inRow.width, r.size.width);
        ASSERT_EQ(inRow.height, r.size.height);
        EXPECT_TRUE(inRow.rgba == alone.rgba)
            << "page " << r.page + 1 << " at " << r.size.width << " x " << r.size.height;
        // The image form takes the drawn surface over; the next page draws on a new one.
        const Image taken = document->renderImage(r.page, r.size.width, r.size.height);
        // Rendered pages are opaque, so the image carries no alpha channel.
        EXPECT_FALSE(taken.hasAlpha());
        EXPECT_TRUE(taken.toBitmap().rgba == alone.rgba) << "page " << r.page + 1 << " as image";
    }
}

TEST(PdfDocument, RendersTextAndShapesAntialiasedLikePdftoppm) {
    TempFolder folder;
    const std::string path = folder / "page.pdf";
    makePdf(path, {{595, 842, [](cairo_t* cr) { drawTextAndShapes(cr, "sans-serif", 11, 0); }}});
    // At 144 pixels per inch pdftoppm matches scale 2, giving 1190 × 1684. With -singlefile it
    // writes reference.ppm, with no page number in the name.
    run("/usr/bin/pdftoppm", {"-r", "144", "-singlefile", path, folder / "reference"});
    const Bitmap reference = readPpm(folder / "reference.ppm");
    const Bitmap ours = media().openPdf(path)->render(0, 1190, 1684);
    ASSERT_EQ(reference.width, ours.width);
    ASSERT_EQ(reference.height, ours.height);
    // far counts bytes that differ by more than 8. grey counts pixels whose red byte lies between
    // 41 and 214 and equals both green and blue.
    size_t far = 0, grey = 0;
    for (size_t i = 0; i < ours.rgba.size(); ++i) {
        // Alpha bytes are compared too. readPpm sets them to 255, so the rendering must be fully
        // opaque.
        far += std::abs(int{ours.rgba[i]} - int{reference.rgba[i]}) > 8;
        // Only the first byte of each pixel (i % 4 == 0) starts a check, so i + 1 and i + 2 stay
        // inside the same pixel.
        grey += i % 4 == 0 && ours.rgba[i] > 40 && ours.rgba[i] < 215 &&
                ours.rgba[i] == ours.rgba[i + 1] && ours.rgba[i] == ours.rgba[i + 2];
    }
    EXPECT_EQ(far, 0u);
    // Black text on white shows grey edges only when it is antialiased.
    EXPECT_GT(grey, 1000u);
}

TEST(PdfWriter, WritesPagesOfTheirOwnSizesWithExactPixels) {
    TempFolder folder;
    const std::string path = folder / "pages.pdf";
    // Blocks of 5 × 5 pixels in distinct colours.
    Bitmap first{30, 20, {}};
    // Colours step once per 5-pixel block: red runs from 10 to 210, green from 20 to 200, and blue
    // from 250 down to 100. The block with x / 5 = 2 and y / 5 = 1 is (90, 80, 190).
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            first.rgba.insert(first.rgba.end(), {static_cast<std::uint8_t>(x / 5 * 40 + 10),
                                                 static_cast<std::uint8_t>(y / 5 * 60 + 20),
                                                 static_cast<std::uint8_t>(250 - x / 5 * 30), 255});
    Bitmap second = pattern(17, 41);
    // i walks the alpha bytes 3, 7, 11 and so on, and i / 4 is the pixel index. Even pixels get
    // alpha 0 and odd pixels get 255.
    for (size_t i = 3; i < second.rgba.size(); i += 4)
        second.rgba[i] = (i / 4) % 2 ? 255 : 0;  // every other pixel transparent
    {
        // The writer is destroyed at the end of this block, before the folder is listed, so
        // anything it removes on destruction is gone by then.
        const auto writer = media().writePdf(path);
        writer->addPage(first);
        writer->addPage(second);
        EXPECT_EQ(writer->pageCount(), 2);
        EXPECT_FALSE(std::filesystem::exists(path));  // nothing at the target until finished
        writer->finish();
    }
    // Only the finished file remains in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename());
    // Nothing else, such as a working file, remains besides the target.
    EXPECT_EQ(names, std::vector<std::string>{"pages.pdf"});

    const auto document = media().openPdf(path);
    ASSERT_EQ(document->pageCount(), 2);
    // A page's size in points equals its bitmap's size in pixels, so 30 × 20 pixels give a 30 ×
    // 20-point page.
    EXPECT_DOUBLE_EQ(document->page(0).width, 30);
    EXPECT_DOUBLE_EQ(document->page(0).height, 20);
    EXPECT_DOUBLE_EQ(document->page(1).width, 17);
    EXPECT_DOUBLE_EQ(document->page(1).height, 41);

    // Stored losslessly: the image object of page 1 holds exactly the bitmap's pixels.
    run("/usr/bin/pdfimages", {"-f", "1", "-l", "1", path, folder / "stored"});
    // pdfimages names the first image it extracts stored-000.ppm. readPpm adds full alpha, which
    // matches the opaque first bitmap.
    const Bitmap stored = readPpm(folder / "stored-000.ppm");
    ASSERT_EQ(stored.width, 30);
    ASSERT_EQ(stored.height, 20);
    EXPECT_EQ(stored.rgba, first.rgba);

    // And an independent renderer shows them one pixel per point, in place. Its image
    // drawing smooths neighbouring pixels a little, so compare the middles of 5 × 5 blocks.
    run("/usr/bin/pdftoppm", {"-r", "72", "-singlefile", path, folder / "shown"});
    // At 72 pixels per inch one point is one pixel, so the 30 × 20-point page becomes 30 × 20
    // pixels.
    const Bitmap shown = readPpm(folder / "shown.ppm");
    ASSERT_EQ(shown.width, 30);
    ASSERT_EQ(shown.height, 20);
    // x and y step over 2, 7, 12 and so on, the middle pixel of each 5 × 5 block.
    for (int y = 2; y < 20; y += 5) {
        for (int x = 2; x < 30; x += 5) {
            const Rgba want = pixel(first, x, y), got = pixel(shown, x, y);
            EXPECT_NEAR(got.r, want.r, 3) << x << "," << y;
            EXPECT_NEAR(got.g, want.g, 3) << x << "," << y;
            EXPECT_NEAR(got.b, want.b, 3) << x << "," << y;
        }
    }
}

TEST(PdfWriter, EmbedsOriginalJpegBytesUnchanged) {
    TempFolder folder;
    const std::string ppm = folder / "source.ppm";
    {
        std::ofstream out(ppm, std::ios::binary);
        // Writes 64 × 48 pixels of varying colour as a PPM with a maximum value of 255.
        out << "P6\n64 48\n255\n";
        for (int i = 0; i < 64 * 48; ++i)
            out << static_cast<char>(i % 251) << static_cast<char>(i % 97) << char(40);
    }
    const std::string jpg = folder / "photo.jpg";
    // vips converts the PPM to JPEG at quality 80. The resulting file then serves as the original
    // bytes.
    run("/usr/bin/vips", {"copy", ppm, jpg + "[Q=80]"});
    const std::vector<std::uint8_t> jpeg = bytesOf(jpg);
    // embeddableJpeg reads the frame's size from the data. Its result is empty for data it
    // refuses.
    auto info = embeddableJpeg(jpeg);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 64);
    EXPECT_EQ(info->height, 48);

    // The same JPEG marked to be shown upside down (Exif orientation 3, either byte order)
    // cannot pass through: PDF readers would show it the wrong way round.
    for (const bool bigEndian : {true, false}) {
        // Keeps the first two bytes, the JPEG start-of-image marker, so that an APP1 segment can
        // be inserted right after it and before the rest of the file.
        std::vector<std::uint8_t> turned(jpeg.begin(), jpeg.begin() + 2);
        const std::vector<std::uint8_t> exif =
            bigEndian ? std::vector<std::uint8_t>{0xFF, 0xE1, 0,    34,   'E', 'x', 'i', 'f', 0,
                                                  0,    'M',  'M',  0,    42,  0,   0,   0,   8,
                                                  0,    1,    0x01, 0x12, 0,   3,   0,   0,   0,
                                                  1,    0,    3,    0,    0,   0,   0,   0,   0}
                      : std::vector<std::uint8_t>{0xFF, 0xE1, 0,    34,   'E', 'x', 'i', 'f', 0,
                                                  0,    'I',  'I',  42,   0,   8,   0,   0,   0,
                                                  1,    0,    0x12, 0x01, 3,   0,   1,   0,   0,
                                                  0,    3,    0,    0,    0,   0,   0,   0,   0};
        turned.insert(turned.end(), exif.begin(), exif.end());
        turned.insert(turned.end(), jpeg.begin() + 2, jpeg.end());
        EXPECT_FALSE(embeddableJpeg(turned)) << (bigEndian ? "MM" : "II");
        turned[bigEndian ? 31 : 30] = 1;  // orientation 1: shown as stored
        EXPECT_TRUE(embeddableJpeg(turned)) << (bigEndian ? "MM" : "II");
    }

    const std::string path = folder / "photo.pdf";
    const auto writer = media().writePdf(path);
    // A JPEG page and a bitmap page can be mixed in one document.
    writer->addJpegPage(jpeg);
    writer->addPage(pattern(10, 10));
    writer->finish();

    const auto document = media().openPdf(path);
    ASSERT_EQ(document->pageCount(), 2);
    EXPECT_DOUBLE_EQ(document->page(0).width, 64);
    // The JPEG page takes its pixel size as its size in points, just like bitmap pages.
    EXPECT_DOUBLE_EQ(document->page(0).height, 48);
    ProcessResult extracted =
        runProcess("/usr/bin/pdfimages", {"-j", "-f", "1", "-l", "1", path, folder / "out"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(bytesOf(folder / "out-000.jpg"), jpeg);
}

TEST(PdfWriter, RefusesJpegDataItCannotPassThrough) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};
    // A lossless (SOF3) frame header and a frame cut short.
    std::vector<std::uint8_t> lossless = {0xFF, 0xD8, 0xFF, 0xC3, 0, 11,   8, 0,
                                          10,   0,    10,   1,    1, 0x11, 0};
    std::vector<std::uint8_t> cut = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 10};
    std::vector<std::uint8_t> cmyk = {0xFF, 0xD8, 0xFF, 0xC0, 0,    20, 8, 0,    10, 0, 12,   4,
                                      1,    0x11, 0,    2,    0x11, 0,  3, 0x11, 0,  4, 0x11, 0};
    // Each of the four byte sequences is expected to be refused.
    for (const auto* bytes : {&png, &lossless, &cut, &cmyk})
        EXPECT_FALSE(embeddableJpeg(*bytes));

    TempFolder folder;
    const auto writer = media().writePdf(folder / "x.pdf");
    // Handing refused data to addJpegPage throws instead of adding a page.
    EXPECT_THROW(writer->addJpegPage(png), PlatformError);
}

TEST(PdfWriter, LeavesNothingBehindWhenItFails) {
    TempFolder folder;
    // Lists the test folder's entries. It is used after each writer is gone, to show that the
    // writer left nothing.
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename());
        return names;
    };
    {  // abandoned before finish
        const auto writer = media().writePdf(folder / "abandoned.pdf");
        writer->addPage(pattern(5, 5));
    }
    EXPECT_TRUE(entries().empty());
    {  // no pages
        const auto writer = media().writePdf(folder / "empty.pdf");
        EXPECT_THROW(writer->finish(), PlatformError);
    }
    EXPECT_TRUE(entries().empty());
    {  // a malformed bitmap is refused, the writer stays usable
        const auto writer = media().writePdf(folder / "bad.pdf");
        // A 4 × 4 bitmap needs 4 × 4 × 4 = 64 bytes, not 10. A default-constructed Bitmap is
        // refused as well.
        EXPECT_THROW(writer->addPage(Bitmap{4, 4, std::vector<std::uint8_t>(10)}), PlatformError);
        EXPECT_THROW(writer->addPage(Bitmap{}), PlatformError);
        // Refused pages are not counted.
        EXPECT_EQ(writer->pageCount(), 0);
    }
    EXPECT_TRUE(entries().empty());

    // An existing file is never replaced: refused at once, and when one appears meanwhile.
    test::writeFile(folder / "taken.pdf", "keep me");
    // Expects body to throw a PlatformError carrying EEXIST. If body returns normally, the test
    // fails.
    auto refusedAsTaken = [](const std::function<void()>& body) {
        try {
            body();
            ADD_FAILURE() << "replaced an existing file";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code().value(), EEXIST);
        }
    };
    // Creating a writer for a name that already exists is refused at once.
    refusedAsTaken([&] { const auto writer = media().writePdf(folder / "taken.pdf"); });
    {
        const auto writer = media().writePdf(folder / "late.pdf");
        writer->addPage(pattern(5, 5));
        // The name appears only after the writer was made, so only finish can notice it. finish
        // must refuse rather than overwrite the file.
        test::writeFile(folder / "late.pdf", "keep me too");
        refusedAsTaken([&] { writer->finish(); });
    }
    EXPECT_EQ(test::readFile(folder / "taken.pdf"), "keep me");
    EXPECT_EQ(test::readFile(folder / "late.pdf"), "keep me too");
    auto names = entries();
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"late.pdf", "taken.pdf"}));

    // The disk filling up while pages are written (a file size limit in a child process).
    std::filesystem::create_directory(folder / "full");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending
        // the process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        // Limits any file the child writes to 4096 bytes.
        setrlimit(RLIMIT_FSIZE, &limit);
        // Exit status 0 means the error named big.pdf, 2 means an error that did not name it, and
        // 1 means finishing succeeded.
        int result = 1;
        try {
            const auto writer = media().writePdf(folder / "full" / "big.pdf");
            for (int page = 0; page < 4; ++page) {
                // Four 200 × 200 pages of 160000 pixel bytes each, varying from byte to byte,
                // which are expected to run past the limit.
                Bitmap noise{200, 200, std::vector<std::uint8_t>(200 * 200 * 4)};
                for (size_t i = 0; i < noise.rgba.size(); ++i)
                    noise.rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
                writer->addPage(noise);
            }
            writer->finish();
        } catch (const PlatformError& error) {
            result = std::string(error.what()).find("big.pdf") != std::string::npos ? 0 : 2;
        }
        // _exit ends the child without running the exit handlers it shares with the test process.
        _exit(result);
    }
    int childStatus = 0;
    ASSERT_EQ(waitpid(child, &childStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) << childStatus;
    // The failed write must leave neither the target nor any other file behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "full"));

    // A folder it may not write to (checked as an unprivileged user: root writes anywhere).
    std::filesystem::create_directory(folder / "locked");
    // Mode 0555 grants read and search permission but not write permission.
    chmod((folder / "locked").c_str(), 0555);
    // runAsNobody runs the lambda as an unprivileged user and returns its result: 0 for the
    // expected refusal, 1 if the writer was created, and 2 for any other error.
    const int status = test::runAsNobody([&] {
        try {
            const auto writer = media().writePdf(folder / "locked" / "out.pdf");
            return 1;
        } catch (const PlatformError& error) {
            return std::string(error.what()).ends_with("Permission denied.") ? 0 : 2;
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder / "locked"));
}

}  // namespace
}  // namespace qivo::platform
