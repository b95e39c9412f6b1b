// ThemeSlider: a horizontal slider with a lime track up to the handle and a white handle; the
// focus ring around the handle while it has the keyboard (the arrow keys move it).
// Use as a Slider: from, to, value, stepSize, moved(), enabled (dims when off). Give it an
// Accessible.name. ringShown as for AccentButton.
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

Slider {
    id: control
    property bool ringShown: visualFocus

    hoverEnabled: true
    padding: 0
    implicitHeight: 20
    opacity: enabled ? 1 : 0.4
    Accessible.onIncreaseAction: {
        increase()
        moved()
    }
    Accessible.onDecreaseAction: {
        decrease()
        moved()
    }

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 4
        width: control.availableWidth
        height: implicitHeight
        radius: 2
        color: Theme.hairline(0.15)

        Rectangle {
            objectName: "fill"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.lime
        }
    }

    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 16
        implicitHeight: 16
        radius: 8
        antialiasing: true
        color: control.pressed ? "#e6e6e6" : "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.25)

        FocusRing {
            shown: control.ringShown
            radius: 8
        }
    }
}
