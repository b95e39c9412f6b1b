#pragma once

// The drop target of the Converter screen: the file locations dropped anywhere on it are added
// to the Converter model as one action (one add() call, in the order of the drop, so the model
// asks at most once). Refused — the pointer shows it — while no group is chosen, while a run is
// under way, while the model asks a question or waits for a panel, and while the screen has a
// sheet open (`blocked`); a drop that names no file is accepted and does nothing; locations
// that are not local files are ignored.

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
    Q_PROPERTY(bool blocked READ blocked WRITE setBlocked NOTIFY blockedChanged)

public:
    explicit FileDropTarget(QQuickItem* parent = nullptr);

    ConverterModel* model() const { return m_model; }
    void setModel(ConverterModel* model);
    bool blocked() const { return m_blocked; }
    void setBlocked(bool on);

Q_SIGNALS:
    void modelChanged();
    void blockedChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether a drag or drop of `data` may land now; sets the action it lands with.
    bool admit(QDropEvent* event) const;

    QPointer<ConverterModel> m_model;
    bool m_blocked = false;
};

}  // namespace qivo
