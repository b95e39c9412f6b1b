/*
 * Checks renderSymbol and SymbolProvider by counting pixels. Every name the screens use must be
 * known and drawn mostly in its colour. Heavier weights must cover more pixels, and filled names
 * must be solid. A translucent colour must keep its alpha, and an unknown name must give a null
 * image, or a blank one from the provider.
 */
#include "theme/symbol_provider.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "tests/support/qt_support.h"

using namespace qivo;

namespace {

// Pixels drawn (alpha above half) and, of those, how many have the colour asked for.
struct Coverage {
    int drawn = 0;
    int inColour = 0;
};

// Scans every pixel; a colour matches when each channel differs by less than 8.
Coverage coverage(const QImage& image, const QColor& colour) {
    Coverage result;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Pixels under half alpha are faint edges or background and are not counted.
            if (pixel.alpha() < 128)
                continue;
            ++result.drawn;
            if (std::abs(pixel.red() - colour.red()) < 8 &&
                std::abs(pixel.green() - colour.green()) < 8 &&
                std::abs(pixel.blue() - colour.blue()) < 8)
                ++result.inColour;
        }
    }
    return result;
}

const QColor lime = QColor::fromRgbF(0.72f, 0.93f, 0.0f);

TEST(Symbol, EverySymbolTheScreensNameIsDrawnInItsColour) {
    const char* names[] = {
        "checkmark.shield",
        "arrow.up.right",
        "checkmark.circle",
        "sparkle.magnifyingglass",
        "trash",
        "folder",
        "photo.on.rectangle.angled",
        "app.dashed",
        "doc.richtext",
        "doc.text",
        "waveform",
        "film",
        "arrow.left",
        "pause.fill",
        "play.fill",
        "plus",
        "arrow.down.doc",
        "chevron.up",
        "chevron.down",
        "xmark",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(symbolNames().contains(QString::fromLatin1(name)));
        const QImage image = renderSymbol(name, lime, "regular", QSize(48, 48));
        ASSERT_EQ(image.size(), QSize(48, 48));
        const Coverage drawn = coverage(image, lime);
        // Over 40 of the 2304 pixels must be drawn, and over nine tenths of them must match. With
        // 200 drawn, 200 * 9 / 10 is 180, so at least 181 must match.
        EXPECT_GT(drawn.drawn, 40);
        EXPECT_GT(drawn.inColour, drawn.drawn * 9 / 10);
    }
}

TEST(Symbol, WeightIsTheStrokeAndFillNamesAreSolid) {
    const int ultralight =
        coverage(renderSymbol("waveform", lime, "ultralight", {64, 64}), lime).drawn;
    const int regular = coverage(renderSymbol("waveform", lime, "regular", {64, 64}), lime).drawn;
    const int bold = coverage(renderSymbol("waveform", lime, "bold", {64, 64}), lime).drawn;
    // These weights give stroke widths of 1, 2 and 2.75 units, so the covered area must grow
    // strictly.
    EXPECT_LT(ultralight, regular);
    EXPECT_LT(regular, bold);

    // ".fill" glyphs are solid: the inside of the play triangle and of the pause bars is drawn.
    const QImage play = renderSymbol("play.fill", Qt::white, "regular", {48, 48});
    EXPECT_GT(play.pixelColor(22, 24).alpha(), 200);
    const QImage pause = renderSymbol("pause.fill", Qt::white, "regular", {48, 48});
    EXPECT_GT(pause.pixelColor(15, 24).alpha(), 200);
}

TEST(Symbol, TranslucentColourAndUnknownNames) {
    const QColor half(255, 255, 255, 128);
    const QImage image = renderSymbol("plus", half, "bold", {32, 32});
    const QColor centre = image.pixelColor(16, 16);
    // Alpha stays near 128 where the plus's strokes cross, because the alpha is applied to the
    // whole glyph after drawing rather than to each stroke.
    EXPECT_NEAR(centre.alpha(), 128, 3);

    // renderSymbol gives a null image, while the provider turns it into a transparent image of the
    // requested size.
    EXPECT_TRUE(renderSymbol("no.such.symbol", lime, "regular", {32, 32}).isNull());
    SymbolProvider provider;
    QSize size;
    // %23 is the percent-encoded '#'.
    const QImage blank = provider.requestImage("no.such.symbol?color=%23ffffff", &size, {20, 20});
    EXPECT_EQ(size, QSize(20, 20));
    EXPECT_EQ(coverage(blank, Qt::white).drawn, 0);
    // The colour travels in the id, alpha first, as QML writes a translucent colour.
    const QImage drawn =
        provider.requestImage("trash?color=%2380b8ed00&weight=light", &size, {40, 40});
    // The most opaque pixel carries the glyph's colour; antialiased edges are fainter.
    QColor strongest(Qt::transparent);
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixelColor(x, y).alpha() > strongest.alpha())
                strongest = drawn.pixelColor(x, y);
        }
    }
    // '#80b8ed00' reads as alpha 0x80, red 0xb8, green 0xed and blue 0x00, so the expected values
    // are 128, 237 and 0.
    EXPECT_NEAR(strongest.alpha(), 128, 3);
    EXPECT_NEAR(strongest.green(), 237, 6);
    EXPECT_LT(strongest.blue(), 8);
}

}  // namespace
