// ControlCard: the Cleaner's left card: what the user controls before and around a scan. The
// leftovers switch, the scan and stop buttons, the progress of a move to the Trash, the project
// folders and the history button.
// Properties: cleaner (the CleanerModel), stopSlot (the place of "Stop scan", which a card
// that scrolls keeps in view while it shows). Signal: historyRequested() from the history
// button.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Cleaner

ColumnLayout {
    id: card
    required property CleanerModel cleaner
    readonly property Item stopSlot: stopSlot
    signal historyRequested

    spacing: Theme.spaceStack

    Row {
        spacing: Theme.spaceLabel
        Symbol {
            name: "checkmark.shield"
            color: Theme.lime
            size: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: qsTr("You stay in control")
            color: Theme.lime
            font.pixelSize: Theme.fontCardTitle
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("Review caches, build files and possible leftovers. Only the items you select will move to Trash.")
        color: Theme.muted
        font.pixelSize: Theme.fontLead
        lineHeight: 20  // the font's line spacing and 5
        lineHeightMode: Text.FixedHeight
        wrapMode: Text.Wrap
    }

    ThemeCheckBox {
        objectName: "leftoversCheck"
        Layout.fillWidth: true
        text: qsTr("Include possible app leftovers")
        checked: card.cleaner.leftovers
        onToggled: card.cleaner.leftovers = checked
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("Leftovers are clues, not proof. They can contain settings or shared files. Hidden files outside known cache locations are excluded.")
        color: Theme.muted
        font.pixelSize: Theme.fontNote
        lineHeight: 17  // the font's line spacing and 4
        lineHeightMode: Text.FixedHeight
        wrapMode: Text.Wrap
    }

    AccentButton {
        objectName: "scanButton"
        Layout.fillWidth: true
        text: card.cleaner.scanned ? qsTr("Scan again") : qsTr("Scan my Mac")
        symbol: "arrow.up.right"
        spinning: card.cleaner.busy
        enabled: !card.cleaner.busy
        onClicked: card.cleaner.scan()
    }

    // "Stop scan" is there while a scan runs. When the scan ends under the pointer, its place
    // stays (the button disabled) until the pointer leaves it, so that the button below does not
    // move into it just before a click.
    Item {
        id: stopSlot
        objectName: "stopSlot"
        readonly property bool running: card.cleaner.busy && card.cleaner.scanning
        Layout.fillWidth: true
        implicitHeight: stopButton.implicitHeight
        visible: running || (held.hovered && stopButton.wasShown)

        HoverHandler {
            id: held
        }

        OutlineButton {
            id: stopButton
            objectName: "stopButton"
            // Shown since the last scan began; a slot never appears only because of the pointer.
            property bool wasShown: false
            anchors.fill: parent
            text: qsTr("Stop scan")
            enabled: stopSlot.running
            onClicked: card.cleaner.stopScan()
            Connections {
                target: stopSlot
                function onRunningChanged() {
                    if (stopSlot.running)
                        stopButton.wasShown = true
                }
                function onVisibleChanged() {
                    if (!stopSlot.visible)
                        stopButton.wasShown = false
                }
            }
        }
    }

    // While items move to the Trash: how many of the chosen ones are done.
    ColumnLayout {
        objectName: "moveProgress"
        Layout.fillWidth: true
        visible: card.cleaner.busy && !card.cleaner.scanning
        spacing: Theme.spaceLine

        ThemeProgressBar {
            objectName: "moveProgressBar"
            Layout.fillWidth: true
            from: 0
            to: Math.max(1, card.cleaner.moveTotal)
            value: card.cleaner.moveDone
        }
        Text {
            objectName: "moveProgressText"
            text: qsTr("%1 of %2 items").arg(card.cleaner.moveDone).arg(card.cleaner.moveTotal)
            color: Theme.muted
            font.pixelSize: Theme.fontNote
        }
    }

    OutlineButton {
        objectName: "addProjectsButton"
        Layout.fillWidth: true
        text: qsTr("Add project folders…")
        enabled: !card.cleaner.busy
        onClicked: card.cleaner.chooseProjects()
    }

    RowLayout {
        objectName: "projectLine"
        Layout.fillWidth: true
        visible: card.cleaner.projectFolders.length > 0

        Text {
            objectName: "projectCount"
            text: qsTr("%1 project folder(s)").arg(card.cleaner.projectFolders.length)
            color: Theme.muted
            font.pixelSize: Theme.fontNote
        }
        Item {
            Layout.fillWidth: true
        }
        PlainButton {
            objectName: "clearProjectsButton"
            text: qsTr("Clear")
            font.pixelSize: Theme.fontNote
            enabled: !card.cleaner.busy
            onClicked: card.cleaner.clearProjects()
            Accessible.name: qsTr("Clear project folders")
        }
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("Close the apps you want to clean first. Recently changed items and known running-app caches are protected.")
        color: Theme.muted
        font.pixelSize: Theme.fontNote
        lineHeight: 17  // the font's line spacing and 4
        lineHeightMode: Text.FixedHeight
        wrapMode: Text.Wrap
    }

    OutlineButton {
        objectName: "historyButton"
        Layout.fillWidth: true
        visible: card.cleaner.history.length > 0
        text: qsTr("View this session’s Trash history")
        onClicked: card.historyRequested()
    }
}
