// The Converter's desktop entry offers it for every kind of file a group converts, and takes
// the files the file manager hands it.

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QMimeDatabase>

#include "converter/engine/group_inputs.h"

using namespace qivo;

namespace {

TEST(DesktopEntry, TheConverterIsOfferedForEveryFileAGroupConverts) {
    QFile file(QStringLiteral(QIVO_SOURCE_DIR "/packaging/desktop/qivo-converter.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QString> entry;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        const auto equals = line.indexOf('=');
        if (equals > 0)
            entry.insert(line.left(equals), line.mid(equals + 1));
    }
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), "qivo-converter %F");
    const QStringList listed =
        entry.value(QStringLiteral("MimeType")).split(';', Qt::SkipEmptyParts);
    ASSERT_FALSE(listed.isEmpty());

    const QMimeDatabase types;
    for (ConvertGroup group : ConvertGroup::allCases()) {
        for (const auto& extension : inputExtensions(group)) {
            const auto found = types.mimeTypesForFileName(QStringLiteral("x.") +
                                                          QString::fromStdString(extension));
            if (found.isEmpty())
                continue;  // a type the desktop does not know by name (CAF)
            const bool offered = std::any_of(found.begin(), found.end(), [&](const QMimeType& t) {
                return listed.contains(t.name());
            });
            EXPECT_TRUE(offered) << group.rawValue() << ": ." << extension << " ("
                                 << found.front().name().toStdString() << ") is not listed";
        }
    }
}

}  // namespace
