#pragma once

// "image://fileicon/<percent-encoded path>": the desktop's icon for a file.

#include <QQuickImageProvider>

namespace qivo {

class FileIconProvider : public QQuickImageProvider {
public:
    FileIconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace qivo
