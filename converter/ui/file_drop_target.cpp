#include "converter/ui/file_drop_target.h"

#include <QMimeData>
#include <QUrl>

namespace qivo {

std::vector<std::filesystem::path> droppedFiles(const QMimeData& data) {
    std::vector<std::filesystem::path> files;
    const QList<QUrl> urls = data.urls();
    for (const QUrl& url : urls) {
        if (!url.isValid() || url.scheme() != QLatin1String("file"))
            continue;
        const QString host = url.host();
        if (!host.isEmpty() && host != QLatin1String("localhost"))
            continue;
        // Decoded to bytes, not to text: a name that is not valid UTF-8 still names its file.
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (path.isEmpty() || !path.startsWith('/'))
            continue;
        files.emplace_back(path.toStdString());
    }
    return files;
}

FileDropTarget::FileDropTarget(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemAcceptsDrops, true);
}

void FileDropTarget::setModel(ConverterModel* model) {
    if (model == m_model)
        return;
    m_model = model;
    Q_EMIT modelChanged();
}

void FileDropTarget::setBlocked(bool on) {
    if (on == m_blocked)
        return;
    m_blocked = on;
    Q_EMIT blockedChanged();
}

bool FileDropTarget::admit(QDropEvent* event) const {
    if (m_blocked || !m_model || !m_model->takesFiles() || !event->mimeData() ||
        !event->mimeData()->hasUrls()) {
        return false;
    }
    // The files are only read: never land as a move, which would let the source delete them.
    if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (event->possibleActions() & Qt::LinkAction)
        event->setDropAction(Qt::LinkAction);
    else
        return false;
    return true;
}

void FileDropTarget::dragEnterEvent(QDragEnterEvent* event) {
    if (admit(event))
        event->accept();
    else
        event->ignore();
}

void FileDropTarget::dragMoveEvent(QDragMoveEvent* event) {
    if (admit(event))
        event->accept();
    else
        event->ignore();
}

void FileDropTarget::dropEvent(QDropEvent* event) {
    if (!admit(event)) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    // One action: the model asks its question (if any) once, for all of them.
    m_model->add(droppedFiles(*event->mimeData()));
    event->accept();
}

}  // namespace qivo
