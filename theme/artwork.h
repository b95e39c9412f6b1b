#pragma once

// The artwork the window shows: the "hero" texture of the backdrop and the "logo" word mark of
// the header. Both are optional files in the data folder beside the executable
// (<bin>/../share/qivo/artwork); a file that is missing gives an empty location and the views
// leave that image out.

#include <QtQml/qqmlregistration.h>
#include <QObject>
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

    // The file location of the image, or an empty location when it is not there.
    static QUrl find(const QString& name);
    QUrl hero() const { return find(QStringLiteral("hero.webp")); }
    QUrl logo() const { return find(QStringLiteral("logo.png")); }
};

}  // namespace qivo
