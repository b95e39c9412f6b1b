/*
 * Serves a file's desktop icon as an image: the request id is percent-decoded into a path, and the
 * icon is drawn at the requested size, or at 48 pixels on any side left unset.
 */
#include "converter/ui/file_icon_provider.h"

#include <QUrl>

#include "platform/qt/file_icons.h"

namespace qivo {

FileIconProvider::FileIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage FileIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());
    const QSize wanted(requestedSize.width() > 0 ? requestedSize.width() : 48,
                       requestedSize.height() > 0 ? requestedSize.height() : 48);
    const QImage image = platform::fileIcon(path, wanted);
    if (size)
        *size = image.size();
    return image;
}

}  // namespace qivo
