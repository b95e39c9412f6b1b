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

    // The least height the screen needs: the headline, the cards at their least and the status
    // line. The window scrolls the screen when it is shorter than this.
    readonly property real minimumHeight: headline.implicitHeight + headline.Layout.topMargin
                                          + cards.Layout.minimumHeight
                                          + status.Layout.minimumHeight + 2 * column.spacing

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.spaceScreen

        // Headline
        RowLayout {
            id: headline
            Layout.fillWidth: true
            Layout.topMargin: Theme.spaceScreen
            spacing: Theme.spaceLabel

            Column {
                Layout.alignment: Qt.AlignBottom
                spacing: Theme.spaceTight
                Text {
                    text: qsTr("A little room.")
                    color: Theme.text
                    font.pixelSize: Theme.fontHeadline
                    font.letterSpacing: -2
                }
                Text {
                    objectName: "headlineSecond"
                    text: qsTr("A clearer Mac.")
                    color: Theme.muted
                    font.pixelSize: Theme.fontHeadline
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
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.text
                    font.pixelSize: Theme.fontFigure
                }
                Text {
                    anchors.right: parent.right
                    text: qsTr("REVIEWABLE · NEVER AUTOMATIC")
                    color: Theme.lime
                    font.pixelSize: Theme.fontEyebrow
                    font.letterSpacing: 1.4
                }
            }
        }

        // The two cards. Where the screen is short, the control card scrolls its content and the
        // findings list gets shorter, so the buttons and the status line stay in the window.
        RowLayout {
            id: cards
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: Math.max(controlCard.Layout.minimumHeight,
                                             findings.minimumHeight + 2 * Theme.spaceScreen)
            spacing: Theme.spaceCards

            Surface {
                id: controlCard
                objectName: "controlCard"
                Layout.alignment: Qt.AlignTop
                // 244 of content; wrapped texts would otherwise ask for their unwrapped width.
                Layout.preferredWidth: 244 + leftPadding + rightPadding
                contentHeight: controls.implicitHeight
                Layout.maximumHeight: cards.height
                // Enough to show the scan button's first rows scrolled into view.
                Layout.minimumHeight: 160
                ThemeScroll {
                    id: controls
                    objectName: "controlScroll"
                    anchors.fill: parent
                    keepInView: controlContent.stopSlot
                    ControlCard {
                        id: controlContent
                        cleaner: view.cleaner
                        onHistoryRequested: view.showHistory = true
                    }
                }
            }
            Surface {
                objectName: "findingsCard"
                Layout.fillWidth: true
                Layout.fillHeight: true
                FindingsCard {
                    id: findings
                    anchors.fill: parent
                    cleaner: view.cleaner
                    list: view.findings
                }
            }
        }

        // Status line
        Text {
            id: status
            objectName: "statusLine"
            Layout.fillWidth: true
            Layout.minimumHeight: Math.max(32, implicitHeight)
            text: view.cleaner.message
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Theme.muted
            font.pixelSize: Theme.fontNote
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    // The alerts and the history sheet are made the first time they are needed, not with the
    // screen, whose first frame they would otherwise hold back. Each stays made afterwards.
    function shown(loader) {
        loader.active = true
        return loader.item
    }

    // The confirmation, shown while the model asks for it.
    Loader {
        id: confirmAlert
        active: false
        sourceComponent: Alert {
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
    }

    // The items a move left behind, shown while the model holds their lines.
    Loader {
        id: failureAlert
        active: false
        sourceComponent: Alert {
            objectName: "failureAlert"
            title: qsTr("Some items could not be moved")
            message: view.cleaner.error === null || view.cleaner.error === undefined ? "" : view.cleaner.error
            buttons: [{ text: qsTr("OK"), role: "default" }]
            onClosed: view.cleaner.error = null
        }
    }

    Connections {
        target: view.cleaner
        function onConfirmChanged() {
            if (view.cleaner.confirm && !view.shown(confirmAlert).visible)
                confirmAlert.item.open()
        }
        function onErrorChanged() {
            if (view.cleaner.error !== null && view.cleaner.error !== undefined
                    && !view.shown(failureAlert).visible)
                failureAlert.item.open()
        }
    }

    Loader {
        id: historySheet
        active: false
        sourceComponent: HistorySheet {
            cleaner: view.cleaner
            onClosed: view.showHistory = false
        }
    }
    onShowHistoryChanged: {
        if (showHistory)
            shown(historySheet).open()
        else if (historySheet.item)
            historySheet.item.close()
    }
}
