#include "theme/artwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qivo {

QString dataFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/qivo"));
}

QUrl Artwork::find(const QString& name) {
    const QFileInfo file(dataFolder() + QStringLiteral("/artwork/") + name);
    if (!file.isFile())
        return {};
    return QUrl::fromLocalFile(file.absoluteFilePath());
}

}  // namespace qivo
