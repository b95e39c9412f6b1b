// PlainButton: a borderless button that is only its label (text and/or symbol), e.g. "Clear",
// the folder button of a finding, the reorder arrows. Dims while pressed and when disabled.
// Properties (besides Button's): foreground (default white), symbol (after the text),
// leadingSymbol (before). Font size via font.pixelSize (default 12; symbols follow it).
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

Button {
    id: control
    property color foreground: Theme.text
    property string symbol: ""
    property string leadingSymbol: ""

    hoverEnabled: true
    font.pixelSize: 12
    padding: 2
    opacity: !enabled ? 0.35 : (down ? 0.6 : 1)

    contentItem: ButtonLabel {
        text: control.text
        font: control.font
        color: control.foreground
        symbol: control.symbol
        leadingSymbol: control.leadingSymbol
    }

    background: Item {}
}
