#include "converter/ui/preview_files.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <array>

#include "platform/qt/preview_images.h"

namespace qivo {

namespace {

QString extensionOf(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

template <size_t N>
bool among(const QString& ext, const std::array<const char*, N>& list) {
    for (const char* entry : list)
        if (ext == QLatin1String(entry))
            return true;
    return false;
}

constexpr std::array<const char*, 3> videoExtensions{"mp4", "mov", "m4v"};
constexpr std::array<const char*, 8> audioExtensions{"m4a", "wav", "aiff", "aif",
                                                     "caf", "mp3", "flac", "aac"};
// Formats Qt reads itself; TIFF, WebP and HEIC go through the image service, since Qt on
// Debian 12 reads none of them without further plug-ins, and so does a picture too large for
// Qt's readers (tooLargeForQt).
constexpr std::array<const char*, 5> imageExtensions{"png", "jpg", "jpeg", "gif", "bmp"};
constexpr std::array<const char*, 6> decodedExtensions{"tiff", "tif",  "webp",
                                                       "heic", "heif", "avif"};

// The length of the longest start of `bytes` that ends on a whole UTF-8 character.
qsizetype wholeCharacters(const QByteArray& bytes) {
    qsizetype end = bytes.size();
    // Step back over continuation bytes to the lead byte of the last character.
    qsizetype lead = end;
    while (lead > 0 && lead > end - 4 &&
           (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return end;
    const auto first = static_cast<unsigned char>(bytes[lead - 1]);
    const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return end - (lead - 1) < length ? lead - 1 : end;
}

// Qt refuses to decode a picture whose pixels take more than its allocation limit (256 MB by
// default: a 12000 × 9000 BMP is one), while the image service shrinks it as it reads.
bool tooLargeForQt(const QString& path) {
    const QSize size = QImageReader(path).size();
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    return limit > 0 && size.isValid() && qint64(size.width()) * size.height() * 4 > limit;
}

}  // namespace

QString PreviewFiles::viewerFor(const QString& path) {
    const QString ext = extensionOf(path);
    if (among(ext, videoExtensions))
        return QStringLiteral("media");
    if (among(ext, audioExtensions))
        return QStringLiteral("audio");
    return QStringLiteral("file");
}

QString PreviewFiles::kindOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("none");
    const QString ext = info.suffix().toLower();
    if (among(ext, imageExtensions))
        return tooLargeForQt(path) ? QStringLiteral("decoded") : QStringLiteral("image");
    if (ext == QLatin1String("ico") || ext == QLatin1String("icns"))
        return QStringLiteral("icon");
    if (among(ext, decodedExtensions))
        return QStringLiteral("decoded");
    if (ext == QLatin1String("pdf"))
        return QStringLiteral("pdf");
    if (ext == QLatin1String("txt"))
        return QStringLiteral("text");
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return QStringLiteral("html");
    if (ext == QLatin1String("rtf") || ext == QLatin1String("doc") ||
        ext == QLatin1String("docx") || ext == QLatin1String("odt"))
        return QStringLiteral("document");
    return QStringLiteral("none");
}

QUrl PreviewFiles::imageUrl(const QString& path) {
    const QString kind = kindOf(path);
    if (kind == QLatin1String("icon") || kind == QLatin1String("decoded"))
        return platform::previewImageUrl(QLatin1String(platform::DecodedImageProvider::name), path);
    return QUrl::fromLocalFile(path);
}

QSize PreviewFiles::imageSize(const QString& path) {
    if (kindOf(path) != QLatin1String("image"))
        return {};
    QImageReader reader(path);
    QSize size = reader.size();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

QUrl PreviewFiles::fileUrl(const QString& path) {
    return QUrl::fromLocalFile(path);
}

QString PreviewFiles::fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

QVariantMap PreviewFiles::textStart(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{QStringLiteral("text"), QString()},
                {QStringLiteral("truncated"), false},
                {QStringLiteral("readable"), false}};
    QByteArray bytes = file.read(textLimit + 1);
    const bool truncated = bytes.size() > textLimit;
    if (truncated) {
        bytes.truncate(textLimit);
        bytes.truncate(wholeCharacters(bytes));
    }
    return {{QStringLiteral("text"), QString::fromUtf8(bytes)},
            {QStringLiteral("truncated"), truncated},
            {QStringLiteral("readable"), true}};
}

}  // namespace qivo
