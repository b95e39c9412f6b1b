#pragma once

// What the result previews need to know about a file: which viewer shows it, how the file
// viewer draws it, where its pixels come from, and the start of a text file.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace qivo {

class PreviewFiles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Text files show at most this many bytes.
    static constexpr qint64 textLimit = 256'000;

    using QObject::QObject;

    // "media" for mp4, mov and m4v; "audio" for m4a, wav, aiff, aif, caf, mp3, flac and aac;
    // "file" for everything else. Extensions are compared in lower case.
    Q_INVOKABLE static QString viewerFor(const QString& path);

    // How the file viewer shows the file: "image" (Qt reads it), "icon" (the largest entry of
    // an ICO or ICNS), "decoded" (the image service reads it: TIFF, WebP, HEIC, and pictures
    // too large for Qt's readers), "pdf", "text",
    // "html", "document" (shown as a PDF rendering), or "none" when it cannot be previewed or is
    // gone.
    Q_INVOKABLE static QString kindOf(const QString& path);

    // The URL an Image shows the file with, by its kind.
    Q_INVOKABLE static QUrl imageUrl(const QString& path);
    // The size a picture Qt reads itself is shown at, turned as its orientation says (read
    // from its header only); an empty size for anything else.
    Q_INVOKABLE static QSize imageSize(const QString& path);
    Q_INVOKABLE static QUrl fileUrl(const QString& path);
    Q_INVOKABLE static QString fileName(const QString& path);

    // The start of a text file: "text" (at most textLimit bytes, never splitting a character),
    // "truncated" (there is more), "readable" (false when it could not be read).
    Q_INVOKABLE static QVariantMap textStart(const QString& path);
};

}  // namespace qivo
