// FocusRing: the ring that shows which control has the keyboard. A Theme.focusRing line,
// Theme.focusRingWidth wide, Theme.focusRingGap outside its parent's edges; drawn only while
// `shown`. The theme's controls carry one each, shown on keyboard focus (Tab, Backtab, a
// shortcut) and never after a mouse press:
//   background: Rectangle { radius: 8; FocusRing { shown: control.visualFocus; radius: 8 } }
// Properties: shown, radius (the corner radius of the shape it surrounds).
import QtQuick
import Qivo.Theme

Item {
    id: ring
    property bool shown: false
    property real radius: 0

    anchors.fill: parent
    anchors.margins: -(Theme.focusRingGap + Theme.focusRingWidth)
    visible: shown
    z: 10

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: ring.radius + Theme.focusRingGap + Theme.focusRingWidth
        color: "transparent"
        border.width: Theme.focusRingWidth
        border.color: Theme.focusRing
        antialiasing: true
    }
}
