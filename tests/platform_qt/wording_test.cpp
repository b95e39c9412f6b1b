/*
 * Checks the English catalogue that rewords, for Linux, the texts that name the other platform.
 * catalogue reads key and translation pairs from the .ts XML, and programSources joins the code
 * and QML files of the listed folders into one string. Together they let the tests confirm that
 * each key occurs in the sources, that each translation differs only around platform words, and
 * that every tr or qsTr literal naming the platform has an entry. The last two tests install the
 * translator with installWording and check the translated results, including under several
 * locales.
 */
#include "platform/qt/wording.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>
#include <utility>
#include <vector>

using namespace qivo;

namespace {

// A macro the build must define as the root of the source tree.
const QString kSource = QStringLiteral(QIVO_SOURCE_DIR);

// The catalogue's entries: key and translation.
std::vector<std::pair<QString, QString>> catalogue() {
    QFile file(kSource + "/translations/qivo_en.ts");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::vector<std::pair<QString, QString>> entries;
    // The .ts format puts a message's source before its translation, so each translation is paired
    // with the latest source read.
    QString source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        else if (xml.isStartElement() && xml.name() == QLatin1String("translation"))
            entries.emplace_back(source, xml.readElementText());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return entries;
}

// The program's sources (code and QML) with adjacent C++ string literals joined, as the
// compiler joins them.
QString programSources() {
    QString all;
    // Removes a closing quote, a line break with the whitespace around it, and an opening quote,
    // so "abc " followed by "def" on the next line becomes "abc def".
    static const QRegularExpression adjacent(QStringLiteral("\"\\s*\\n\\s*\""));
    for (const char* folder :
         {"app", "core", "theme", "platform", "cleaner", "converter", "tools"}) {
        QDirIterator files(kSource + "/" + folder, {"*.cpp", "*.h", "*.qml"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // Files that cannot be opened are skipped without failing.
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll()).replace(adjacent, QString()) + '\n';
        }
    }
    return all;
}

// The words that name the other platform.
const QRegularExpression kPlatformWords(QStringLiteral("\\b(Mac|MAC|macOS|Finder)\\b"));

TEST(Wording, EveryEntryIsAKeyOfTheSourcesRewordedOnlyWhereItNamesThePlatform) {
    const auto entries = catalogue();
    ASSERT_FALSE(entries.empty());
    const QString sources = programSources();
    for (const auto& [key, translation] : entries) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(sources.contains(key)) << "the key is not in the program's sources";
        // Cut the common beginning and end: what is left differs, and it is platform words.
        qsizetype head = 0;
        // For "…exported by macOS." and "…exported on this computer.", head stops at 'b' versus
        // 'o' and tail covers only the final ".", which leaves removed "by macOS" and added "on
        // this computer".
        while (head < key.size() && head < translation.size() && key[head] == translation[head])
            ++head;
        qsizetype tail = 0;
        // Tail is bounded by what head left, so the two never overlap.
        while (tail < key.size() - head && tail < translation.size() - head &&
               key[key.size() - 1 - tail] == translation[translation.size() - 1 - tail])
            ++tail;
        // Widen to whole words on both sides.
        while (head > 0 && key[head - 1].isLetter())
            --head;
        // key[key.size() - tail] is the first character of the common end; while it is a letter,
        // the tail gives it back to the changed part.
        while (tail > 0 && key[key.size() - tail].isLetter())
            --tail;
        const QString removed = key.mid(head, key.size() - head - tail);
        const QString added = translation.mid(head, translation.size() - head - tail);
        EXPECT_TRUE(removed.contains(kPlatformWords)) << "changed: " << removed.toStdString();
        EXPECT_FALSE(added.contains(kPlatformWords)) << "added: " << added.toStdString();
        EXPECT_FALSE(translation.contains(kPlatformWords));
        EXPECT_LE(removed.split(' ').size(), 3) << "more than the platform words changed";
    }
}

// Every fixed text the program shows that names the other platform has Linux wording, so a new
// screen text cannot slip through in the other platform's words. Format names keep their word.
TEST(Wording, EveryFixedTextNamingThePlatformHasAnEntry) {
    QStringList keys;
    for (const auto& [key, translation] : catalogue())
        keys << key;
    const QString sources = programSources();
    static const QRegularExpression fixedText(
        QStringLiteral("\\b(?:qsTr|tr)\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression formatName(QStringLiteral("\\bmacOS ICNS\\b"));
    int checked = 0;
    for (auto match = fixedText.globalMatch(sources); match.hasNext();) {
        QString text = match.next().captured(1);
        // The catalogue stores keys unescaped, so escaped quotes are undone before comparing.
        text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        // The format name is removed only for this check, so a text whose only platform word is in
        // "macOS ICNS" needs no entry.
        if (!QString(text).remove(formatName).contains(kPlatformWords))
            continue;
        ++checked;
        EXPECT_TRUE(keys.contains(text)) << "no Linux wording for: " << text.toStdString();
    }
    // Fails if the search found nothing, which would otherwise pass unnoticed.
    EXPECT_GT(checked, 0);
}

TEST(Wording, EngineSentencesAreRewordedWholeOrByTheirPieces) {
    QTranslator* wording = installWording(*QCoreApplication::instance(), QLocale::c());
    ASSERT_NE(wording, nullptr);
    struct Case {
        const char* sentence;
        const char* shown;
    };
    const Case cases[] = {
        {"This media cannot be exported by macOS.",
         "This media cannot be exported on this computer."},
        {"This file cannot be exported to M4A on this Mac.",
         "This file cannot be exported to M4A on this computer."},
        {"Create ICO and macOS ICNS from an image", "Create ICO and macOS ICNS from an image"},
        {"The file could not be read.", "The file could not be read."},
    };
    // The third case keeps the format name as it is, and the fourth has no platform word to
    // change.
    for (const Case& c : cases)
        EXPECT_EQ(shownText(c.sentence).toStdString(), c.shown);
    // Fixed texts translate by their key whatever class shows them.
    EXPECT_EQ(
        QCoreApplication::translate("qivo::ConverterModel", "Converting privately on your Mac…")
            .toStdString(),
        "Converting privately on your computer…");
    // With the translator removed, the same sentence comes back unchanged.
    QCoreApplication::removeTranslator(wording);
    delete wording;
    EXPECT_EQ(shownText("This media cannot be exported by macOS.").toStdString(),
              "This media cannot be exported by macOS.");
}

TEST(Wording, EveryLocaleFallsBackToTheEnglishCatalogue) {
    // Non-English locales also get the English wording.
    for (const char* name : {"en_US", "en_GB", "C", "de_DE", "fr_FR"}) {
        SCOPED_TRACE(name);
        QTranslator* wording = installWording(*QCoreApplication::instance(), QLocale(name));
        ASSERT_NE(wording, nullptr);
        EXPECT_EQ(QCoreApplication::translate("BrandHeader", "ON YOUR MAC. ONLY.").toStdString(),
                  "ON YOUR COMPUTER. ONLY.");
        QCoreApplication::removeTranslator(wording);
        delete wording;
    }
}

}  // namespace
