#include "theme/artwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace qivo {

QString dataFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/qivo"));
}

namespace {

QString artworkFile(const QString& name) {
    return dataFolder() + QStringLiteral("/artwork/") + name;
}

}  // namespace

QUrl Artwork::find(const QString& name) {
    if (!QFileInfo(artworkFile(name)).isFile())
        return {};
    return QUrl(QStringLiteral("image://artwork/") + name);
}

QImage ArtworkProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // Only the files of the artwork folder itself.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return {};
    // The format named by the extension, without sniffing: sniffing asks every image format
    // plugin (PDF's among them, with its whole library) whether it knows the file.
    QImageReader reader(artworkFile(id), QFileInfo(id).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    const QSize full = reader.size();
    if (size)
        *size = full;
    if (full.isValid() && requestedSize.width() > 0 && requestedSize.height() > 0 &&
        (full.width() > requestedSize.width() || full.height() > requestedSize.height()))
        reader.setScaledSize(full.scaled(requestedSize, Qt::KeepAspectRatio));
    return reader.read();
}

}  // namespace qivo
