// AccentButton: the primary action. 13 semibold black text on lime, padding 22 left and right
// and 14 top and bottom, corner radius 9; opacity 0.35 when disabled; shrinks to 0.98 while
// pressed (ease-out, 0.2 s); the focus ring while it has the keyboard.
// Properties (besides Button's text, enabled and clicked): symbol (drawn after the text),
// leadingSymbol (before it), spinning (a small spinner first), ringShown (the focus ring; by
// default while it has the keyboard), ringRadius (the ring's corners).
// trigger() does what a click does (a screen reader's Press action, a list's keyboard).
// The label is centred in the button, so a button made wide (Layout.fillWidth) has its label
// across the middle.
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

Button {
    id: control
    property string symbol: ""
    property string leadingSymbol: ""
    property bool spinning: false
    property bool ringShown: visualFocus
    readonly property real ringRadius: Theme.radiusAccent

    function trigger() {
        if (enabled)
            clicked()
    }

    hoverEnabled: true
    font.pixelSize: Theme.fontLead
    font.weight: Font.DemiBold
    leftPadding: 22
    rightPadding: 22
    topPadding: 14
    bottomPadding: 14
    opacity: enabled ? 1 : 0.35
    scale: pressed ? 0.98 : 1
    Accessible.onPressAction: trigger()

    Behavior on scale {
        NumberAnimation {
            duration: 200
            easing.type: Easing.OutCubic
        }
    }

    contentItem: ButtonLabel {
        text: control.text
        font: control.font
        color: "black"
        symbol: control.symbol
        leadingSymbol: control.leadingSymbol
        spinning: control.spinning
    }

    background: Rectangle {
        color: Theme.lime
        radius: control.ringRadius
        antialiasing: true

        FocusRing {
            shown: control.ringShown
            radius: control.ringRadius
        }
    }
}
