#pragma once

// Pictures for the result previews that Qt's own readers get wrong or cannot read, decoded
// through the image service: icon files (Qt shows an ICO's first entry, usually the smallest,
// and reads no ICNS; the service reads an icon's largest entry, as a conversion does), and HEIC,
// TIFF and WebP images (Qt reads none of them here). An image provider for QML; the preview
// asks for it with previewImageUrl.

#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>

#include "platform/bitmap.h"

namespace qivo::platform {

// A copy of the bitmap's pixels; a null image for an empty bitmap.
QImage imageOf(const Bitmap& bitmap);

// `path` decoded by the image service, stored orientation applied, shrunk while decoding so that
// it fits `bound` (no bound when invalid); never enlarged. A null image when it cannot be read.
QImage decodedImage(const QString& path, const QSize& bound);

// An image URL for QML that hands `path` to the provider `provider` whatever characters it holds.
QUrl previewImageUrl(const QString& provider, const QString& path);
// The path an id made by previewImageUrl stands for.
QString previewImagePath(const QString& id);

// "image://decoded/…": any image the image service reads (HEIC and icons among them).
class DecodedImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* name = "decoded";
    DecodedImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace qivo::platform
