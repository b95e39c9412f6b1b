// OutlineButton: the secondary action. 12 text in `foreground` (default white), padding 14
// left and right and 10 top and bottom, white fill at 0.16 while pressed and 0.06 otherwise,
// corner radius 8, a 1-wide white 0.13 border; the focus ring while it has the keyboard. No
// animation; a disabled button keeps its shape and dims its label.
// Properties (besides Button's): foreground, symbol (after the text), leadingSymbol (before),
// ringShown, ringRadius and trigger() as for AccentButton.
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

Button {
    id: control
    property color foreground: Theme.text
    property string symbol: ""
    property string leadingSymbol: ""
    property bool ringShown: visualFocus
    readonly property real ringRadius: Theme.radiusOutline

    function trigger() {
        if (enabled)
            clicked()
    }

    hoverEnabled: true
    font.pixelSize: Theme.fontBody
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    Accessible.onPressAction: trigger()

    contentItem: ButtonLabel {
        text: control.text
        font: control.font
        color: control.foreground
        symbol: control.symbol
        leadingSymbol: control.leadingSymbol
        opacity: control.enabled ? 1 : 0.4
    }

    background: Rectangle {
        color: Theme.hairline(control.down ? 0.16 : 0.06)
        radius: control.ringRadius
        antialiasing: true
        border.width: 1
        border.color: Theme.hairline(0.13)

        FocusRing {
            shown: control.ringShown
            radius: control.ringRadius
        }
    }
}
