import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

// The right card of the workspace: the input files with their states and actions, and the
// actions on all results. The list is one stop of the Tab order; the arrows choose a row and
// its button, Space works it (ThemeList).
Surface {
    id: card

    required property ConverterModel model
    required property FileRowsModel rows

    readonly property bool busy: model.busy
    // The least height the card needs: a short list on a small screen.
    readonly property real minimumHeight: header.implicitHeight + list.Layout.minimumHeight
                                          + (resultsBar.visible ? resultsBar.implicitHeight + column.spacing : 0)
                                          + column.spacing + topPadding + bottomPadding

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.spaceRow

        RowLayout {
            id: header
            Layout.fillWidth: true
            Text {
                text: qsTr("YOUR FILES")
                font.pixelSize: Theme.fontCaption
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
                Accessible.name: qsTr("Clear files")
            }
        }

        ThemeList {
            id: list
            objectName: "fileList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120
            clip: true
            model: card.rows
            reuseItems: true
            activeFocusOnTab: count > 0
            Accessible.name: qsTr("Your files")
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
                spacing: Theme.spaceStack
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
                    font.pixelSize: Theme.fontTitle
                    color: Theme.text
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Your next format is a few clicks away.")
                    font.pixelSize: Theme.fontBody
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
            id: resultsBar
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
