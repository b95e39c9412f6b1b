#include "platform/qt/local_text_document.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include "platform/qt/local_network_factory.h"

namespace qivo::platform {

namespace {

constexpr qint64 maxStyleSheetBytes = 1024 * 1024;

}  // namespace

LocalTextDocument::LocalTextDocument(std::filesystem::path folder, QObject* parent)
    : QTextDocument(parent), m_folder(std::move(folder)) {
    setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(m_folder.native()) + u'/'));
}

QVariant LocalTextDocument::loadResource(int type, const QUrl& name) {
    // QTextDocument hands over names already resolved against the base URL.
    const bool allowed = name.isLocalFile() && name.host().isEmpty() &&
                         liesInside(name.toLocalFile().toStdString(), m_folder);
    if (type == ImageResource) {
        QImage image;
        if (allowed)
            image = QImageReader(name.toLocalFile()).read();
        // Never an empty answer: for a missing picture Qt would read the name as a path itself.
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
        }
        return image;
    }
    if (type == StyleSheetResource && allowed) {
        QFile file(name.toLocalFile());
        if (file.open(QIODevice::ReadOnly) && file.size() <= maxStyleSheetBytes)
            return QString::fromUtf8(file.readAll());
    }
    return {};
}

}  // namespace qivo::platform
