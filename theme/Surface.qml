// Surface: the card. Its content (default property) sits inside 22 of padding on every edge,
// on `panel` at 0.95 with a 16 corner radius and a 1-wide white 0.1 border.
// Put one item inside and let it fill the content area, e.g.
//   Surface { ColumnLayout { anchors.fill: parent; ... } }
// The card takes its implicit size from that item's implicit size plus the padding.
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

Pane {
    padding: Theme.spaceScreen

    background: Rectangle {
        objectName: "card"
        color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.95)
        radius: Theme.radiusCard
        antialiasing: true
        border.width: 1
        border.color: Theme.hairline(0.1)
    }
}
