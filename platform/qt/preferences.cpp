/*
 * Keeps lists of texts in an INI file in the user's scope, opening a fresh QSettings for each call
 * instead of holding one. Each write and removal syncs at once, so the file is up to date when the
 * call returns.
 */
#include "platform/preferences.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace qivo::platform {
namespace {

std::unique_ptr<QSettings> settings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "qivo", "qivo");
}

}  // namespace

std::vector<std::string> readTexts(const std::string& key) {
    const QVariant value = settings()->value(QString::fromStdString(key));
    std::vector<std::string> texts;
    // The settings file writes a one-element list as a bare text, so a text reads as a list
    // of one; numbers and other values read as empty.
    if (value.typeId() == QMetaType::QString) {
        // An empty text reads as no list at all, not as a list of one empty text.
        if (!value.toString().isEmpty())
            texts.push_back(value.toString().toStdString());
    } else if (value.typeId() == QMetaType::QStringList) {
        for (const QString& text : value.toStringList())
            texts.push_back(text.toStdString());
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList()) {
            // A single element that is not a text makes the whole value read as empty, not as a
            // list with gaps.
            if (item.typeId() != QMetaType::QString)
                return {};
            texts.push_back(item.toString().toStdString());
        }
    }
    return texts;
}

void writeTexts(const std::string& key, const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts)
        list.push_back(QString::fromStdString(text));
    auto store = settings();
    store->setValue(QString::fromStdString(key), list);
    store->sync();
}

void removeKey(const std::string& key) {
    auto store = settings();
    store->remove(QString::fromStdString(key));
    store->sync();
}

}  // namespace qivo::platform
