// HistorySheet: this session's Trash history over the window, 650 × 480. The original location
// of every item moved so far, oldest first and selectable, each with "Reveal in Trash", which
// shows where the item now lies in the Trash. "Done" closes it.
// Properties: cleaner (the CleanerModel). Open with open(); onClosed tells the screen.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Cleaner

Sheet {
    id: sheet
    required property CleanerModel cleaner

    objectName: "historySheet"

    Item {
        implicitWidth: 650
        implicitHeight: 480

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 30
            spacing: 20

            Text {
                text: qsTr("Moved to Trash")
                color: Theme.text
                font.pixelSize: 22
                font.weight: Font.Bold
            }
            Text {
                objectName: "historyExplanation"
                Layout.fillWidth: true
                text: qsTr("Find these items in Finder’s Trash to restore them. Original locations are shown below.")
                color: Theme.muted
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }

            ScrollView {
                id: scroller
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                ThemeList {
                    objectName: "historyList"
                    model: sheet.cleaner.history
                    delegate: Item {
                        id: entry
                        required property var modelData
                        required property int index
                        objectName: "historyEntry"
                        width: scroller.availableWidth - 16
                        implicitHeight: column.implicitHeight + 16

                        ColumnLayout {
                            id: column
                            y: 8
                            width: parent.width
                            spacing: 6

                            TextEdit {
                                objectName: "historyPath"
                                Layout.fillWidth: true
                                text: entry.modelData.original
                                color: Theme.text
                                font.pixelSize: 13
                                wrapMode: TextEdit.WrapAnywhere
                                readOnly: true
                                selectByMouse: true
                                selectionColor: Theme.lime
                                selectedTextColor: "black"
                            }
                            OutlineButton {
                                objectName: "revealInTrashButton"
                                text: qsTr("Reveal in Trash")
                                onClicked: FileViewer.reveal(entry.modelData.trashed)
                            }
                        }
                    }
                }
            }

            AccentButton {
                objectName: "historyDone"
                text: qsTr("Done")
                onClicked: sheet.close()
            }
        }
    }
}
