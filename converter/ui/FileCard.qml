import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

// The right card of the workspace: the input files with their states and actions, and the
// actions on all results.
Surface {
    id: card

    required property ConverterModel model
    required property FileRowsModel rows

    readonly property bool busy: model.busy

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: qsTr("YOUR FILES")
                font.pixelSize: 10
                font.letterSpacing: 1.5
                color: Theme.muted
            }
            Item { Layout.fillWidth: true }
            PlainButton {
                objectName: "clearButton"
                text: qsTr("Clear")
                foreground: Theme.muted
                enabled: !card.busy
                onClicked: card.model.clear()
            }
        }

        ThemeList {
            id: list
            objectName: "fileList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: card.rows
            reuseItems: true
            delegate: FileRow {
                width: ListView.view.width
                converter: card.model
                total: card.rows.count
            }

            // Nothing added yet.
            ColumnLayout {
                objectName: "emptyState"
                visible: card.rows.count === 0
                width: list.width
                height: Math.max(270, implicitHeight)
                spacing: 18
                Item { Layout.fillHeight: true }
                Symbol {
                    Layout.alignment: Qt.AlignHCenter
                    name: "arrow.down.doc"
                    size: 40
                    weight: "ultralight"
                    color: Theme.lime
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Drop something in.")
                    font.pixelSize: 20
                    color: Theme.text
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Your next format is a few clicks away.")
                    font.pixelSize: 12
                    color: Theme.muted
                }
                OutlineButton {
                    objectName: "chooseFilesButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Choose files")
                    onClicked: card.model.choose()
                }
                Item { Layout.fillHeight: true }
            }
        }

        RowLayout {
            objectName: "resultsBar"
            visible: card.model.results.length > 0
            Layout.fillWidth: true
            OutlineButton {
                objectName: "previewAllButton"
                text: qsTr("Preview all")
                onClicked: card.model.showPaths(card.model.results)
            }
            Item { Layout.fillWidth: true }
            AccentButton {
                objectName: "saveAllButton"
                text: qsTr("Save all results")
                enabled: card.model.hasUnsaved && !card.busy
                onClicked: card.model.saveAll()
            }
        }
    }
}
