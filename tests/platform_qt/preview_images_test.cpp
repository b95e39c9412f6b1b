/*
 * Tests decodedImage and DecodedImageProvider on icons and HEIC photos, each made in a temporary
 * folder. ICNS files are assembled here from PNG entries, ICO files come from the external convert
 * tool, and the HEIC photo is encoded through media(). The checks cover choosing an icon's largest
 * entry whatever its position, returning a null image rather than crashing on damaged ICNS data,
 * and fitting a decoded photo into a requested size without enlarging it.
 */
#include "platform/qt/preview_images.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <filesystem>

#include "platform/media.h"
#include "platform/system.h"
#include "tests/support/test_support.h"

using namespace qivo::platform;
using qivo::test::TempFolder;

namespace {

QImage filledImage(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Most significant byte first: 0x01020304 gives the bytes 01 02 03 04.
QByteArray bigEndian(quint32 value) {
    const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                          static_cast<char>(value >> 8), static_cast<char>(value)};
    return QByteArray(bytes, 4);
}

// An ICNS file of PNG entries, in the order given.
QByteArray icns(const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    QByteArray body;
    for (const auto& [type, data] : entries)
        body += type + bigEndian(static_cast<quint32>(data.size() + 8)) + data;
    // The header is the magic followed by the whole file's length, which again includes its own 8
    // bytes.
    return "icns" + bigEndian(static_cast<quint32>(body.size() + 8)) + body;
}

void write(const std::filesystem::path& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path.native()));
    // An ASSERT in a void helper returns only from the helper, so the calling test carries on
    // after a failed open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString qs(const std::filesystem::path& path) {
    return QString::fromStdString(path.native());
}

}  // namespace

TEST(PreviewImages, AnIconShowsItsLargestEntryWhereverItIsStored) {
    TempFolder place;
    // The 1024 entry sits between smaller ones and is the only red one.
    write(place / "app.icns", icns({{"ic07", png(filledImage(128, 128, Qt::blue))},
                                    {"ic10", png(filledImage(1024, 1024, Qt::red))},
                                    {"ic08", png(filledImage(256, 256, Qt::blue))}}));
    const QImage fromIcns = decodedImage(qs(place / "app.icns"), QSize());
    EXPECT_EQ(fromIcns.size(), QSize(1024, 1024));
    // The centre is sampled because only the 1024 entry is red; a blue pixel would mean a smaller
    // entry was chosen.
    EXPECT_EQ(fromIcns.pixelColor(512, 512), QColor(Qt::red));

    // ICO: Qt alone would show the first (16) entry.
    for (const auto& [name, size, colour] : {std::tuple{"s16.png", 16, Qt::blue},
                                             {"s256.png", 256, Qt::green},
                                             {"s48.png", 48, Qt::blue}})
        filledImage(size, size, colour).save(qs(place / name));
    // convert must be on PATH. The 256 entry is given neither first nor last, so choosing by
    // position would fail.
    const auto made =
        runProcess("convert", {(place / "s16.png").native(), (place / "s256.png").native(),
                               (place / "s48.png").native(), (place / "app.ico").native()});
    ASSERT_EQ(made.status, 0) << made.err;
    const QImage fromIco = decodedImage(qs(place / "app.ico"), QSize());
    EXPECT_EQ(fromIco.size(), QSize(256, 256));
    EXPECT_EQ(fromIco.pixelColor(128, 128), QColor(Qt::green));
}

TEST(PreviewImages, ADamagedIconGivesNoPictureAndNoCrash) {
    TempFolder place;
    const QByteArray good = png(filledImage(32, 32, Qt::red));
    const QByteArray whole = icns({{"ic11", good}});
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"only the magic", QByteArray("icns")},
        {"cut in the entry", whole.left(whole.size() - 10)},
        {"entry longer than the file", "icns" + bigEndian(40) + "ic11" + bigEndian(0x7fffffff)},
        {"entry shorter than its header",
         "icns" + bigEndian(24) + "ic11" + bigEndian(3) + QByteArray(8, 'x')},
        {"PNG signature, no PNG", icns({{"ic10", good.left(30)}})},
        {"not an icon at all", QByteArray("hello, this is text")},
    };
    // Every case overwrites the same file name.
    for (const auto& c : cases) {
        write(place / "bad.icns", c.bytes);
        EXPECT_TRUE(decodedImage(qs(place / "bad.icns"), QSize()).isNull()) << c.name;
    }
    EXPECT_TRUE(decodedImage(qs(place / "missing.ico"), QSize()).isNull());
}

TEST(PreviewImages, HeicIsDecodedByTheImageServiceFittedAndNeverEnlarged) {
    TempFolder place;
    QImage picture(300, 200, QImage::Format_RGBA8888);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 150, 200, Qt::red);
    painter.fillRect(150, 0, 150, 200, Qt::blue);
    painter.end();
    // The bitmap takes a copy of all 300 × 200 × 4 = 240000 pixel bytes.
    Bitmap bitmap{300, 200, {picture.constBits(), picture.constBits() + picture.sizeInBytes()}};
    ASSERT_TRUE(media().encodeFile(media().imageFromBitmap(bitmap), (place / "photo.heic").native(),
                                   "public.heic", 0.9));

    DecodedImageProvider provider;
    // The id QML hands the provider: everything after "image://decoded/".
    const auto idOf = [](const QUrl& url) { return url.path().mid(1); };
    QSize size;
    const QImage fitted = provider.requestImage(
        idOf(previewImageUrl("decoded", qs(place / "photo.heic"))), &size, QSize(150, 150));
    // 300×200 fitted into 150×150 keeps its 3:2 shape: the width limits it, 300 becomes 150, so
    // 200 becomes 100.
    EXPECT_EQ(fitted.size(), QSize(150, 100));
    EXPECT_EQ(size, QSize(150, 100));
    // Each channel may differ by up to 40 because the photo was stored lossily at quality 0.9.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    // After scaling, the red half spans x 0–74, so x=30 is red and x=120 is blue.
    EXPECT_TRUE(near(fitted.pixelColor(30, 50), Qt::red))
        << fitted.pixelColor(30, 50).name().toStdString();
    EXPECT_TRUE(near(fitted.pixelColor(120, 50), Qt::blue));

    const QImage whole = provider.requestImage(
        idOf(previewImageUrl("decoded", qs(place / "photo.heic"))), &size, QSize(2000, 2000));
    // A request larger than the picture gives the picture at its own size.
    EXPECT_EQ(whole.size(), QSize(300, 200));

    // Paths with characters that URLs treat specially reach the provider unchanged.
    const auto odd = place / "50% #1 ?x=%41.heic";
    std::filesystem::copy_file(place / "photo.heic", odd);
    EXPECT_EQ(
        provider.requestImage(idOf(previewImageUrl("decoded", qs(odd))), &size, QSize()).size(),
        QSize(300, 200));

    qivo::test::writeFile(place / "fake.heic", "not a picture");
    // A .heic name on text content still gives a null image.
    EXPECT_TRUE(provider
                    .requestImage(idOf(previewImageUrl("decoded", qs(place / "fake.heic"))), &size,
                                  QSize(10, 10))
                    .isNull());
}
