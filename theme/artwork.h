#pragma once

// The artwork the window shows: the "hero" texture of the backdrop and the "logo" word mark of
// the header. Both are optional files in the data folder beside the executable
// (<bin>/../share/qivo/artwork); a file that is missing gives an empty location and the views
// leave that image out.

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>

namespace qivo {

// The program's data folder: ../share/qivo from the executable's folder.
QString dataFolder();

class Artwork : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl hero READ hero CONSTANT)
    Q_PROPERTY(QUrl logo READ logo CONSTANT)

public:
    explicit Artwork(QObject* parent = nullptr) : QObject(parent) {}

    // "image://artwork/<name>" (see ArtworkProvider), or an empty location when the file is
    // not there.
    static QUrl find(const QString& name);
    QUrl hero() const { return find(QStringLiteral("hero.webp")); }
    QUrl logo() const { return find(QStringLiteral("logo.png")); }
};

// "image://artwork/<name>": the artwork file, shrunk while it is read to fit a requested size
// (never enlarged). Qt Quick reads a file location by asking every image format plugin about it,
// loading them all (PDF's with its whole library) before the window's first frame; this reads
// the file as the one format its extension names.
class ArtworkProvider final : public QQuickImageProvider {
public:
    ArtworkProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace qivo
