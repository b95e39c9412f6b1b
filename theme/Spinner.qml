// Spinner: the small busy indicator (16 × 16): eight bars turning while `running`.
// Properties: running, color (default white).
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

BusyIndicator {
    id: control
    property color color: Theme.text

    implicitWidth: 16
    implicitHeight: 16
    padding: 0

    contentItem: Item {
        id: wheel
        implicitWidth: 16
        implicitHeight: 16
        visible: control.running

        Repeater {
            model: 8
            Rectangle {
                required property int index
                x: wheel.width / 2 - width / 2
                y: 0
                width: Math.max(1.5, wheel.width / 9)
                height: wheel.height * 0.28
                radius: width / 2
                color: control.color
                opacity: 0.25 + 0.75 * index / 7
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: wheel.height / 2
                    angle: index * 45
                }
            }
        }

        RotationAnimator on rotation {
            running: control.running && control.visible
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
