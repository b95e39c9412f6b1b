// CleanerView: the Cleaner's whole screen, below the header. The headline with the reclaimable
// total, the control card and the findings card side by side, and the status line; over them
// the move-to-Trash confirmation, the alert for items that could not be moved and the sheet of
// this session's Trash history. It makes the edition's one CleanerModel and keeps it; all it
// holds itself is whether the history sheet is open.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Cleaner

Item {
    id: view
    objectName: "cleanerView"

    // The edition's one model, made with the screen; tests hand in one with a faked desktop.
    property CleanerModel cleaner: CleanerModel {}
    // Its findings as the findings card shows them.
    readonly property FindingsList findings: cleaner.list
    property bool showHistory: false

    ColumnLayout {
        anchors.fill: parent
        spacing: 22

        // Headline
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 22
            spacing: 8

            Column {
                Layout.alignment: Qt.AlignBottom
                spacing: 10
                Text {
                    text: qsTr("A little room.")
                    color: Theme.text
                    font.pixelSize: 45
                    font.letterSpacing: -2
                }
                Text {
                    objectName: "headlineSecond"
                    text: qsTr("A clearer Mac.")
                    color: Theme.muted
                    font.pixelSize: 45
                    font.letterSpacing: -2
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Column {
                Layout.alignment: Qt.AlignBottom
                spacing: 7
                Text {
                    objectName: "headlineTotal"
                    anchors.right: parent.right
                    text: view.cleaner.scanned ? view.findings.totalText : qsTr("Ready to look around")
                    color: Theme.text
                    font.pixelSize: 24
                }
                Text {
                    anchors.right: parent.right
                    text: qsTr("REVIEWABLE · NEVER AUTOMATIC")
                    color: Theme.lime
                    font.pixelSize: 9
                    font.letterSpacing: 1.4
                }
            }
        }

        // The two cards
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 20

            Surface {
                objectName: "controlCard"
                Layout.alignment: Qt.AlignTop
                // 244 of content; wrapped texts would otherwise ask for their unwrapped width.
                Layout.preferredWidth: 244 + leftPadding + rightPadding
                ControlCard {
                    anchors.fill: parent
                    cleaner: view.cleaner
                    onHistoryRequested: view.showHistory = true
                }
            }
            Surface {
                objectName: "findingsCard"
                Layout.fillWidth: true
                Layout.fillHeight: true
                FindingsCard {
                    anchors.fill: parent
                    cleaner: view.cleaner
                    list: view.findings
                }
            }
        }

        // Status line
        Text {
            objectName: "statusLine"
            Layout.fillWidth: true
            Layout.minimumHeight: 32
            text: view.cleaner.message
            color: Theme.muted
            font.pixelSize: 11
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    // The confirmation, shown while the model asks for it.
    Alert {
        id: confirmAlert
        objectName: "confirmAlert"
        title: qsTr("Move %1 items to Trash?").arg(view.findings.selectedCount)
        message: qsTr("Only your selected items will be moved. Nothing is permanently deleted. %1 selected items need careful review, including any possible leftovers or archives. Restore from Finder’s Trash if needed.").arg(view.findings.cautionSelected)
        buttons: [{ text: qsTr("Cancel"), role: "cancel" },
                  { text: qsTr("Move to Trash"), role: "destructive" }]
        onAnswered: (index, role) => {
            if (role === "destructive")
                view.cleaner.trash()
        }
        onClosed: view.cleaner.confirm = false
    }

    // The items a move left behind, shown while the model holds their lines.
    Alert {
        id: failureAlert
        objectName: "failureAlert"
        title: qsTr("Some items could not be moved")
        message: view.cleaner.error === null || view.cleaner.error === undefined ? "" : view.cleaner.error
        buttons: [{ text: qsTr("OK"), role: "default" }]
        onClosed: view.cleaner.error = null
    }

    Connections {
        target: view.cleaner
        function onConfirmChanged() {
            if (view.cleaner.confirm && !confirmAlert.visible)
                confirmAlert.open()
        }
        function onErrorChanged() {
            if (view.cleaner.error !== null && view.cleaner.error !== undefined && !failureAlert.visible)
                failureAlert.open()
        }
    }

    HistorySheet {
        id: historySheet
        cleaner: view.cleaner
        onClosed: view.showHistory = false
    }
    onShowHistoryChanged: {
        if (showHistory)
            historySheet.open()
        else
            historySheet.close()
    }
}
