import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qivo.Theme

// One conversion group on the overview: its symbol, name and detail on a card that lifts and
// lights up while the pointer is over it. Space opens it from the keyboard (the focus ring
// shows), as does a screen reader's Press action.
AbstractButton {
    id: card

    // An entry of ConverterModel.groups: name, key, symbol, detail, outputs, missing.
    required property var group

    hoverEnabled: true
    padding: 0
    implicitWidth: face.implicitWidth
    implicitHeight: face.implicitHeight
    Accessible.name: group.name
    Accessible.description: group.detail
    Accessible.onPressAction: clicked()

    background: null
    contentItem: Item {
        Rectangle {
            id: face
            objectName: "groupCardFace"
            width: parent.width
            height: parent.height
            implicitWidth: content.implicitWidth + 48
            implicitHeight: content.implicitHeight + 48
            radius: Theme.radiusGroupCard
            color: card.hovered ? Qt.rgba(1, 1, 1, 0.07) : Theme.panel
            border.width: 1
            border.color: card.hovered ? Qt.rgba(Theme.lime.r, Theme.lime.g, Theme.lime.b, 0.45)
                                       : Qt.rgba(1, 1, 1, 0.1)
            transform: Translate { y: card.hovered ? -3 : 0
                Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
            }
            Behavior on color { ColorAnimation { duration: 250; easing.type: Easing.OutQuad } }
            Behavior on border.color { ColorAnimation { duration: 250; easing.type: Easing.OutQuad } }

            FocusRing {
                shown: card.visualFocus
                radius: Theme.radiusGroupCard
            }

            ColumnLayout {
                id: content
                anchors.fill: parent
                anchors.margins: 24
                spacing: 13

                RowLayout {
                    Layout.fillWidth: true
                    Symbol {
                        name: card.group.symbol
                        size: 26
                        weight: "light"
                        color: Theme.lime
                    }
                    Item { Layout.fillWidth: true }
                    Symbol {
                        objectName: "groupCardArrow"
                        name: "arrow.up.right"
                        size: 14
                        color: card.hovered ? Theme.lime : Theme.muted
                        Behavior on color { ColorAnimation { duration: 250; easing.type: Easing.OutQuad } }
                    }
                }
                Text {
                    text: card.group.name
                    font.pixelSize: Theme.fontTitle
                    color: Theme.text
                }
                Text {
                    objectName: "groupDetail"
                    Layout.fillWidth: true
                    // A group that cannot convert here says what to install instead.
                    readonly property string missing: card.group.missing || ""
                    text: missing !== "" ? missing : card.group.detail
                    font.pixelSize: Theme.fontBody
                    color: missing !== "" ? Theme.orange : Theme.muted
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }
    }
}
