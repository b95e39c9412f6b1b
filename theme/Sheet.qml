// Sheet: a modal card over the window, centred, for a whole task (a history list, a preview).
// Its content (default property) decides its size; give the content a fixed size or implicit
// size, e.g. `Sheet { ColumnLayout { width: 650; height: 480; ... } }` — the sheet adds no
// padding of its own. Escape or close() closes it; use onClosed to reset the flag that opened it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Qivo.Theme

Popup {
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.55)
    }

    background: Rectangle {
        color: Qt.rgba(0.1, 0.096, 0.096, 1)
        radius: 16
        antialiasing: true
        border.width: 1
        border.color: Theme.hairline(0.13)
    }
}
