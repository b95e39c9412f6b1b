/*
 * Checks that fileIconNames gives a fallback chain of icon names for four kinds of file, and that
 * fileIcon draws the first of those names the Adwaita theme really has, compared pixel for pixel
 * with the theme's own 48 × 48 PNG as read by adwaita().
 */
#include "platform/qt/file_icons.h"

#include <gtest/gtest.h>

#include <QIcon>

#include "tests/support/test_support.h"

using namespace qivo;

namespace {

// The icon as the Adwaita theme draws it at 48 × 48, read straight from its file.
QImage adwaita(const QString& name) {
    QImage image(QStringLiteral("/usr/share/icons/Adwaita/48x48/mimetypes/%1.png").arg(name));
    // Both sides are converted to one format so that QImage equality compares pixels rather than
    // storage formats.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

TEST(FileIcons, NamesGoFromTheTypeToItsGenericIconToTheLastResort) {
    test::TempFolder place;
    // The empty .png and .pdf files can only be typed by their extension.
    test::writeFile(place / "photo.png", "");
    test::writeFile(place / "paper.pdf", "");
    test::writeFile(place / "notes", "plain words, read by their content\n");
    // An unknown extension together with binary content.
    test::writeFile(place / "blob.qqq", std::string("\x00\x01\x02\xff\xfe", 5));
    struct Case {
        const char* name;
        QStringList names;
    };
    // Each chain runs from the specific type through a generic icon to application-x-generic; the
    // binary file has no generic group and goes straight to the last resort.
    const Case cases[] = {
        {"photo.png", {"image-png", "image-x-generic", "application-x-generic"}},
        {"paper.pdf", {"application-pdf", "x-office-document", "application-x-generic"}},
        {"notes", {"text-plain", "text-x-generic", "application-x-generic"}},
        {"blob.qqq", {"application-octet-stream", "application-x-generic"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::fileIconNames(QString::fromStdString((place / c.name).native())),
                  c.names)
            << c.name;
    }
}

TEST(FileIcons, DrawsTheFirstIconTheThemeHas) {
    test::TempFolder place;
    test::writeFile(place / "photo.png", "");
    test::writeFile(place / "paper.pdf", "");
    test::writeFile(place / "blob.qqq", std::string("\x00\x01\x02\xff\xfe", 5));
    // The offscreen platform names no desktop theme, so Adwaita stands in; it has no icon of
    // its own for PNG or PDF files, only the generic ones.
    const struct {
        const char* file;
        const char* icon;
    } cases[] = {{"photo.png", "image-x-generic"},
                 {"paper.pdf", "x-office-document"},
                 {"blob.qqq", "application-x-generic"}};
    for (const auto& c : cases) {
        const QImage icon =
            platform::fileIcon(QString::fromStdString((place / c.file).native()), QSize(48, 48));
        // ASSERT ends the test before the pixel comparison when the size is wrong.
        ASSERT_EQ(icon.size(), QSize(48, 48)) << c.file;
        EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32_Premultiplied), adwaita(c.icon))
            << c.file;
    }
    // Confirms that the theme really is Adwaita, so the comparisons above used the right files.
    EXPECT_EQ(QIcon::themeName(), "Adwaita");
}
