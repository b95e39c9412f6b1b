// PlainButton: a borderless button that is only its label (text and/or symbol), e.g. "Clear",
// the folder button of a finding, the reorder arrows. Dims while pressed and when disabled; the
// focus ring while it has the keyboard. A button that shows only a symbol needs an
// Accessible.name.
// Properties (besides Button's): foreground (default white), symbol (after the text),
// leadingSymbol (before), ringShown, ringRadius and trigger() as for AccentButton. Font size
// via font.pixelSize (default 12; symbols follow it).
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

Button {
    id: control
    property color foreground: Theme.text
    property string symbol: ""
    property string leadingSymbol: ""
    property bool ringShown: visualFocus
    readonly property real ringRadius: Theme.radiusBox

    function trigger() {
        if (enabled)
            clicked()
    }

    hoverEnabled: true
    font.pixelSize: Theme.fontBody
    padding: 2
    opacity: !enabled ? 0.35 : (down ? 0.6 : 1)
    Accessible.onPressAction: trigger()

    contentItem: ButtonLabel {
        text: control.text
        font: control.font
        color: control.foreground
        symbol: control.symbol
        leadingSymbol: control.leadingSymbol
    }

    background: Item {
        FocusRing {
            shown: control.ringShown
            radius: control.ringRadius
        }
    }
}
