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
            spacing: Theme.spaceCards

            Text {
                text: qsTr("Moved to Trash")
                color: Theme.text
                font.pixelSize: Theme.fontSheetTitle
                font.weight: Font.Bold
            }
            Text {
                objectName: "historyExplanation"
                Layout.fillWidth: true
                text: qsTr("Find these items in Finder’s Trash to restore them. Original locations are shown below.")
                color: Theme.muted
                font.pixelSize: Theme.fontLead
                wrapMode: Text.Wrap
            }

            ScrollView {
                id: scroller
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                ScrollBar.vertical: ThemeScrollBar {
                    parent: scroller
                    x: scroller.width - width
                    height: scroller.availableHeight
                    needed: true
                }
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                ThemeList {
                    objectName: "historyList"
                    model: sheet.cleaner.history
                    activeFocusOnTab: count > 0
                    Accessible.name: qsTr("Moved to Trash")
                    delegate: Item {
                        id: entry
                        required property var modelData
                        required property int index
                        readonly property var actions: [revealButton]
                        Accessible.role: Accessible.ListItem
                        Accessible.name: entry.modelData.original
                        objectName: "historyEntry"
                        width: scroller.availableWidth - 16
                        implicitHeight: column.implicitHeight + 16

                        ColumnLayout {
                            id: column
                            y: 8
                            width: parent.width
                            spacing: Theme.spaceLine

                            TextEdit {
                                objectName: "historyPath"
                                Layout.fillWidth: true
                                text: entry.modelData.original
                                color: Theme.text
                                font.pixelSize: Theme.fontLead
                                wrapMode: TextEdit.WrapAnywhere
                                readOnly: true
                                selectByMouse: true
                                selectionColor: Theme.lime
                                selectedTextColor: "black"
                            }
                            OutlineButton {
                                id: revealButton
                                objectName: "revealInTrashButton"
                                focusPolicy: Qt.NoFocus
                                ringShown: entry.ListView.view.currentAction === revealButton
                                text: qsTr("Reveal in Trash")
                                Accessible.description: entry.modelData.original
                                onClicked: sheet.cleaner.reveal(entry.modelData.trashed)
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
