#pragma once

// The drop target of the Converter screen: file locations dropped anywhere on it are added to
// the Converter model, each by its own add() call, in the order of the drop. Refused while no
// group is chosen and while a run is under way; a drop that names no file is accepted and does
// nothing; locations that are not local files are ignored.

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>
#include <filesystem>
#include <vector>

#include "converter/ui/converter_model.h"

class QMimeData;

namespace qivo {

// The local files a drop names, in order. Dropped names arrive percent-encoded in a
// "text/uri-list"; they are decoded to the file system's bytes. Locations of other schemes, or
// on another host, are left out.
std::vector<std::filesystem::path> droppedFiles(const QMimeData& data);

class FileDropTarget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qivo::ConverterModel* model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit FileDropTarget(QQuickItem* parent = nullptr);

    ConverterModel* model() const { return m_model; }
    void setModel(ConverterModel* model);

Q_SIGNALS:
    void modelChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether a drag or drop of `data` may land now; sets the action it lands with.
    bool admit(QDropEvent* event) const;

    QPointer<ConverterModel> m_model;
};

}  // namespace qivo
