#include "platform/qt/preview_images.h"

#include <QByteArray>
#include <algorithm>

#include "platform/media.h"

namespace qivo::platform {

namespace {

// `image` shrunk to fit `bound`, proportions kept; a side of 0 or less does not bound.
QImage fitted(QImage image, const QSize& bound, QSize* size) {
    if (!image.isNull()) {
        double factor = 1.0;
        if (bound.width() > 0)
            factor = std::min(factor, static_cast<double>(bound.width()) / image.width());
        if (bound.height() > 0)
            factor = std::min(factor, static_cast<double>(bound.height()) / image.height());
        if (factor < 1.0)
            image = image.scaled(std::max(1, qRound(image.width() * factor)),
                                 std::max(1, qRound(image.height() * factor)),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (size)
        *size = image.size();
    return image;
}

}  // namespace

QImage imageOf(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0)
        return {};
    const QImage view(bitmap.rgba.data(), bitmap.width, bitmap.height, bitmap.width * 4,
                      QImage::Format_RGBA8888);
    return view.copy();
}

QImage decodedImage(const QString& path, const QSize& bound) {
    // The image service shrinks while decoding to a longest side; with only one side bounded
    // that side says nothing about the longest one, so decode up to the service's own limit.
    const int maxSize =
        bound.width() > 0 && bound.height() > 0 ? std::max(bound.width(), bound.height()) : 12000;
    const DecodedImage decoded = media().decodeThumbnail(path.toStdString(), maxSize);
    if (!decoded.image)
        return {};
    return fitted(imageOf(decoded.image->toBitmap()), bound, nullptr);
}

QUrl previewImageUrl(const QString& provider, const QString& path) {
    // Base64 keeps the path out of URL decoding, which would turn "%41" into "A".
    return QUrl(
        QStringLiteral("image://%1/%2")
            .arg(provider, QString::fromLatin1(path.toUtf8().toBase64(
                               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))));
}

QString previewImagePath(const QString& id) {
    return QString::fromUtf8(QByteArray::fromBase64(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

DecodedImageProvider::DecodedImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image,
                          QQuickImageProvider::ForceAsynchronousImageLoading) {}

QImage DecodedImageProvider::requestImage(const QString& id, QSize* size,
                                          const QSize& requestedSize) {
    return fitted(decodedImage(previewImagePath(id), requestedSize), requestedSize, size);
}

}  // namespace qivo::platform
