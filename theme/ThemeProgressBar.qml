// ThemeProgressBar: a determinate progress bar: lime up to `value` on a white 0.12 track,
// 6 high, rounded. Use as a ProgressBar: from (0), to (1), value.
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

ProgressBar {
    id: control
    padding: 0

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 6
        radius: 3
        color: Theme.hairline(0.12)
    }

    contentItem: Item {
        implicitWidth: 200
        implicitHeight: 6

        Rectangle {
            objectName: "fill"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 3
            color: Theme.lime
        }
    }
}
