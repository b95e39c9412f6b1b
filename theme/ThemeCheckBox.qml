// ThemeCheckBox: the check box of the dark look: a 16 × 16 box (white 0.06 with a white 0.25
// border; lime with a black check mark when checked) and the text in white, 12 by default; the
// focus ring around the box while it has the keyboard.
// Use as a CheckBox: text, checked, toggled(), font.pixelSize, enabled (dims when off). A box
// without a text needs an Accessible.name. ringShown, ringRadius and trigger() (toggles it as a
// click does) as for AccentButton.
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

CheckBox {
    id: control
    property bool ringShown: visualFocus
    readonly property real ringRadius: Theme.radiusBox

    function trigger() {
        if (!enabled)
            return
        toggle()
        toggled()
    }

    hoverEnabled: true
    font.pixelSize: Theme.fontBody
    spacing: Theme.spaceLabel
    padding: 0
    opacity: enabled ? 1 : 0.4
    Accessible.onPressAction: trigger()
    Accessible.onToggleAction: trigger()

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: control.ringRadius
        antialiasing: true
        color: control.checked ? Theme.lime : Theme.hairline(control.down ? 0.14 : 0.06)
        border.width: control.checked ? 0 : 1
        border.color: Theme.hairline(0.25)

        Symbol {
            anchors.centerIn: parent
            visible: control.checked
            name: "checkmark"
            color: "black"
            weight: "bold"
            size: 12
        }
        FocusRing {
            shown: control.ringShown
            radius: control.ringRadius
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.text.length > 0 ? control.indicator.width + control.spacing : control.indicator.width
        elide: Text.ElideNone
        Accessible.ignored: true
    }
}
