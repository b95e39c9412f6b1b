// HoverTip: a tool tip in the dark look, shown while its parent control is hovered.
// Declare it inside the control: `ThemePicker { HoverTip { text: qsTr("Filter findings") } }`.
// Properties: text (and ToolTip's delay, timeout).
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

ToolTip {
    id: tip
    visible: parent !== null && parent.hovered === true && text.length > 0
    delay: 600
    font.pixelSize: Theme.fontNote
    padding: 6
    leftPadding: 8
    rightPadding: 8

    contentItem: Text {
        text: tip.text
        font: tip.font
        color: Theme.text
    }

    background: Rectangle {
        color: Qt.rgba(0.16, 0.155, 0.155, 1)
        radius: Theme.radiusTip
        border.width: 1
        border.color: Theme.hairline(0.13)
    }
}
