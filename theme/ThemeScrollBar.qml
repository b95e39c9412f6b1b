// ThemeScrollBar: a thin vertical scroll bar, white at 0.3 (0.45 while dragged), shown exactly
// while `needed`. It has no fade: the stock bar fades out half a second after it is no longer
// needed, which makes a still window draw again.
// Use as a ScrollBar (ScrollBar.vertical: ThemeScrollBar { needed: … }).
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

ScrollBar {
    id: control
    property bool needed: false

    policy: needed ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    visible: needed
    padding: 1
    minimumSize: width / Math.max(1, height)

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: width / 2
        color: Theme.hairline(control.pressed ? 0.45 : 0.3)
    }
}
