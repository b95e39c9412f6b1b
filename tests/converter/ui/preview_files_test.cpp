/*
 * Checks PreviewFiles::textStart, which reads the start of a text file into a map of text,
 * truncated and readable. Four files are covered: one far over textLimit, a short one, one exactly
 * at the limit and a missing one.
 */
#include "converter/ui/preview_files.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

using namespace qivo;
using qivo::test::TempFolder;

TEST(PreviewFiles, ATextFileShowsAtMostItsFirst256kBInWholeCharacters) {
    TempFolder place;
    // 1 MB of two-byte characters, with an odd byte first so that the limit falls inside one.
    std::string big = "x";
    while (big.size() < 1'000'000)
        big += "\xC3\xA9";
    test::writeFile(place / "big.txt", big);
    test::writeFile(place / "small.txt", "short\nnote\n");
    test::writeFile(place / "exact.txt", std::string(PreviewFiles::textLimit, 'a'));

    const struct {
        const char* name;
        qsizetype characters;
        bool truncated;
        bool readable;
    } cases[] = {
        {"big.txt", 1 + (PreviewFiles::textLimit - 2) / 2, true, true},
        {"small.txt", 11, false, true},
        {"exact.txt", PreviewFiles::textLimit, false, true},
        {"missing.txt", 0, false, false},
    };
    for (const auto& c : cases) {
        const QVariantMap start =
            PreviewFiles::textStart(QString::fromStdString((place / c.name).native()));
        const QString text = start.value("text").toString();
        EXPECT_EQ(text.size(), c.characters) << c.name;
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << c.name;
        EXPECT_EQ(start.value("truncated").toBool(), c.truncated) << c.name;
        EXPECT_EQ(start.value("readable").toBool(), c.readable) << c.name;
    }
}
