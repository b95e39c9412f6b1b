#include "theme/artwork.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSize>

#include "tests/support/qt_support.h"

using namespace qivo;

namespace {

// The artwork of the build tree, beside the test programs as beside the program.
TEST(Artwork, IsServedShrunkToTheSizeAskedAndNeverEnlarged) {
    EXPECT_EQ(Artwork::find(QStringLiteral("logo.png")).toString(),
              QStringLiteral("image://artwork/logo.png"));
    EXPECT_TRUE(Artwork::find(QStringLiteral("missing.png")).isEmpty());

    ArtworkProvider provider;
    QSize original;
    const QImage full = provider.requestImage(QStringLiteral("logo.png"), &original, {});
    ASSERT_FALSE(full.isNull());
    EXPECT_EQ(full.size(), original);

    // The header's word mark at its shown size, proportions kept.
    const QImage shown = provider.requestImage(QStringLiteral("logo.png"), &original, {96, 26});
    EXPECT_EQ(shown.size(), QSize(96, 26));
    EXPECT_EQ(original, full.size());
    EXPECT_EQ(provider.requestImage(QStringLiteral("logo.png"), &original, {4000, 4000}).size(),
              full.size());
    // WebP comes from its plugin, by the name's extension.
    EXPECT_FALSE(
        provider.requestImage(QStringLiteral("hero.webp"), &original, {160, 100}).isNull());
}

TEST(Artwork, OnlyTheArtworkFolderItselfIsServed) {
    ArtworkProvider provider;
    QSize size;
    for (const char* id : {"../artwork/logo.png", "artwork/logo.png", ".logo.png", "missing.png"})
        EXPECT_TRUE(provider.requestImage(QString::fromLatin1(id), &size, {}).isNull()) << id;
}

}  // namespace
