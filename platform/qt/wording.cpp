#include "platform/qt/wording.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <array>

namespace qivo {
namespace {

// The catalogue has one context: a key reads the same wherever it is shown.
constexpr const char* kContext = "Wording";

class Wording final : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char*, const char* sourceText, const char* disambiguation,
                      int n) const override {
        return QTranslator::translate(kContext, sourceText, disambiguation, n);
    }
};

// The pieces of the sentences the engines build from pieces ("This file cannot be exported to
// M4A on this Mac.").
constexpr std::array<const char*, 1> kLeadingPieces = {"This file cannot be exported to "};
constexpr std::array<const char*, 1> kTrailingPieces = {" on this Mac."};

}  // namespace

QString shownText(const std::string& sentence) {
    const QString text = QString::fromStdString(sentence);
    const QString whole = QCoreApplication::translate(kContext, sentence.c_str());
    if (whole != text)
        return whole;
    QString result = text;
    for (const char* piece : kLeadingPieces) {
        if (sentence.starts_with(piece)) {
            const QString key = QString::fromUtf8(piece);
            result = QCoreApplication::translate(kContext, piece) + result.mid(key.size());
        }
    }
    for (const char* piece : kTrailingPieces) {
        if (sentence.ends_with(piece)) {
            const QString key = QString::fromUtf8(piece);
            result = result.left(result.size() - key.size()) +
                     QCoreApplication::translate(kContext, piece);
        }
    }
    return result;
}

QTranslator* installWording(QCoreApplication& application, const QLocale& locale) {
    auto* wording = new Wording(&application);
    // The catalogue for the user's language, else English (which also serves the C locale).
    if (!wording->load(locale, QStringLiteral("qivo"), QStringLiteral("_"),
                       QStringLiteral(":/qivo/i18n")) &&
        !wording->load(QStringLiteral("qivo_en"), QStringLiteral(":/qivo/i18n"))) {
        delete wording;
        return nullptr;
    }
    QCoreApplication::installTranslator(wording);
    return wording;
}

}  // namespace qivo
