// ButtonLabel: the label the buttons share: an optional small spinner, an optional symbol
// before the text, the text, an optional symbol after it; centred, 8 apart.
// Properties: text, color, font, symbol (after), leadingSymbol (before), spinning.
import QtQuick
import Qivo.Theme

Item {
    id: root
    property string text: ""
    property color color: Theme.text
    property font font
    property string symbol: ""
    property string leadingSymbol: ""
    property bool spinning: false
    readonly property real symbolSize: Math.round(font.pixelSize * 1.1)

    // The button names itself; its label's parts are not controls of their own.
    Accessible.ignored: true
    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, symbolSize)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.spaceLabel

        Spinner {
            Accessible.ignored: true
            visible: root.spinning
            running: root.spinning
            color: root.color
            anchors.verticalCenter: parent.verticalCenter
        }
        Symbol {
            visible: root.leadingSymbol.length > 0
            name: root.leadingSymbol
            color: root.color
            size: root.symbolSize
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            Accessible.ignored: true
            visible: root.text.length > 0
            text: root.text
            color: root.color
            font: root.font
            anchors.verticalCenter: parent.verticalCenter
        }
        Symbol {
            visible: root.symbol.length > 0
            name: root.symbol
            color: root.color
            size: root.symbolSize
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
