#include "platform/qt/preview_images.h"

#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/media.h"

namespace qivo::platform {

namespace {

// Icon files are small; anything bigger is not one we made.
constexpr qint64 maxIconFileBytes = 64 * 1024 * 1024;
// Enough for every entry a real icon file carries.
constexpr int maxIconEntries = 64;

std::uint32_t bigEndian32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// ICNS: "icns", the file length, then entries of type, length (header included) and data.
// Current icons store each size as a PNG; entries in the old run-length formats are skipped.
QImage largestIcnsEntry(const QByteArray& file) {
    struct Candidate {
        qsizetype offset;
        qsizetype length;
        std::int64_t pixels;
    };
    std::vector<Candidate> candidates;
    qsizetype position = 8;
    while (position + 8 <= file.size() && static_cast<int>(candidates.size()) < maxIconEntries) {
        const std::uint32_t length = bigEndian32(file.constData() + position + 4);
        if (length < 8 || length > static_cast<std::uint64_t>(file.size() - position))
            break;
        const qsizetype data = position + 8;
        const qsizetype dataLength = static_cast<qsizetype>(length) - 8;
        // A PNG's size is in its header chunk, right after the signature.
        if (dataLength >= 24 && QByteArrayView(file).sliced(data, 8) == pngSignature) {
            const std::int64_t width = bigEndian32(file.constData() + data + 16);
            const std::int64_t height = bigEndian32(file.constData() + data + 20);
            candidates.push_back({data, dataLength, width * height});
        }
        position += length;
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.pixels > b.pixels; });
    for (const Candidate& candidate : candidates) {
        QImage image = QImage::fromData(
            QByteArrayView(file).sliced(candidate.offset, candidate.length), "PNG");
        if (!image.isNull())
            return image;
    }
    return {};
}

// ICO (and any other format with several images that Qt reads): every entry decoded, the
// largest kept. The directory's sizes cannot be trusted: 0 stands for 256 and a PNG entry may
// be larger than its directory says.
QImage largestQtEntry(const QString& path) {
    QImageReader reader(path);
    QImage best;
    const int count = std::min(std::max(reader.imageCount(), 1), maxIconEntries);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull() && static_cast<std::int64_t>(image.width()) * image.height() >
                                   static_cast<std::int64_t>(best.width()) * best.height())
            best = image;
    }
    return best;
}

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

QImage largestIconEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxIconFileBytes)
        return {};
    const QByteArray head = file.peek(4);
    if (head == "icns")
        return largestIcnsEntry(file.readAll());
    file.close();
    return largestQtEntry(path);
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

LargestIconProvider::LargestIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image,
                          QQuickImageProvider::ForceAsynchronousImageLoading) {}

QImage LargestIconProvider::requestImage(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    return fitted(largestIconEntry(previewImagePath(id)), requestedSize, size);
}

DecodedImageProvider::DecodedImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image,
                          QQuickImageProvider::ForceAsynchronousImageLoading) {}

QImage DecodedImageProvider::requestImage(const QString& id, QSize* size,
                                          const QSize& requestedSize) {
    return fitted(decodedImage(previewImagePath(id), requestedSize), requestedSize, size);
}

}  // namespace qivo::platform
