import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

// One input file in the file card: its icon, name and status, and what can be done with it.
// Its buttons take no focus of their own: the list works them from the keyboard (`actions`).
Item {
    id: row

    required property ConverterModel converter
    required property int total  // how many rows the list holds
    // Roles of FileRowsModel.
    required property int index
    required property string fileId
    required property string path
    required property string name
    required property string folder  // where the input lies, to tell same names apart
    required property string status
    required property var outputs
    required property bool hasOutputs
    required property bool saved
    required property bool converting

    // How far this row's conversion is, in whole percent, while it runs and says; -1 otherwise.
    readonly property int percent: row.converting && converter.rowProgress >= 0
                                   ? Math.floor(converter.rowProgress * 100) : -1

    readonly property bool busy: converter.busy
    readonly property var actions: [preview, save, up, down, remove]
    Accessible.role: Accessible.ListItem
    Accessible.name: row.percent >= 0
                     ? qsTr("%1, %2 %3 %").arg(row.name).arg(row.status).arg(row.percent)
                     : qsTr("%1, %2").arg(row.name).arg(row.status)
    Accessible.description: row.folder
    // A row waiting for reuse is hidden, or a screen reader would still find the file it
    // showed last.
    ListView.onPooled: visible = false
    ListView.onReused: visible = true

    implicitHeight: line.implicitHeight + 34 + divider.height

    RowLayout {
        id: line
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 17
        anchors.rightMargin: 22
        spacing: Theme.spaceRow

        Image {
            objectName: "fileIcon"
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            source: "image://fileicon/" + encodeURIComponent(row.path)
            sourceSize: Qt.size(36, 36)
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceLine
            // The name, then its folder in the room left.
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spaceTight
                Text {
                    objectName: "fileName"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: row.name
                    font.pixelSize: Theme.fontLead
                    color: Theme.text
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    objectName: "fileFolder"
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.min(implicitWidth, 90)
                    Layout.alignment: Qt.AlignBaseline
                    text: row.folder
                    font.pixelSize: Theme.fontNote
                    color: Theme.muted
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }
            Text {
                objectName: "fileStatus"
                Layout.fillWidth: true
                text: row.status
                font.pixelSize: Theme.fontNote
                color: row.hasOutputs ? Theme.lime : Theme.muted
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            // The running conversion's own progress, where it is known; the options card
            // shows how many files of the run are done.
            RowLayout {
                visible: row.percent >= 0
                Layout.fillWidth: true
                spacing: Theme.spaceRow
                ThemeProgressBar {
                    objectName: "rowProgressBar"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 240
                    value: Math.max(0, row.converter.rowProgress)
                    Accessible.name: qsTr("Progress of %1").arg(row.name)
                }
                Text {
                    objectName: "rowPercent"
                    text: qsTr("%1 %").arg(Math.max(0, row.percent))
                    font.pixelSize: Theme.fontNote
                    color: Theme.muted
                    Accessible.ignored: true
                }
            }
        }

        // Results: look at them or save this row's copies.
        OutlineButton {
            id: preview
            objectName: "previewButton"
            focusPolicy: Qt.NoFocus
            ringShown: row.ListView.view.currentAction === preview
            Accessible.description: row.name
            visible: row.hasOutputs
            text: qsTr("Preview")
            onClicked: row.converter.showPaths(row.outputs)
        }
        OutlineButton {
            id: save
            objectName: "saveButton"
            focusPolicy: Qt.NoFocus
            ringShown: row.ListView.view.currentAction === save
            Accessible.description: row.name
            visible: row.hasOutputs
            text: row.saved ? qsTr("Saved") : qsTr("Save")
            enabled: !row.saved && !row.busy
            onClicked: row.converter.saveRows([row.fileId])
        }

        // No results yet: arrange the inputs.
        PlainButton {
            id: up
            objectName: "upButton"
            focusPolicy: Qt.NoFocus
            ringShown: row.ListView.view.currentAction === up
            Accessible.description: row.name
            visible: !row.hasOutputs && !row.busy && row.index > 0
            symbol: "chevron.up"
            Accessible.name: qsTr("Move up")
            onClicked: row.converter.reorder(row.index, row.index - 1)
        }
        PlainButton {
            id: down
            objectName: "downButton"
            focusPolicy: Qt.NoFocus
            ringShown: row.ListView.view.currentAction === down
            Accessible.description: row.name
            visible: !row.hasOutputs && !row.busy && row.index + 1 < row.total
            symbol: "chevron.down"
            Accessible.name: qsTr("Move down")
            onClicked: row.converter.reorder(row.index, row.index + 1)
        }
        PlainButton {
            id: remove
            objectName: "removeButton"
            focusPolicy: Qt.NoFocus
            ringShown: row.ListView.view.currentAction === remove
            Accessible.description: row.name
            visible: !row.hasOutputs && !row.busy
            symbol: "xmark"
            foreground: Theme.muted
            Accessible.name: qsTr("Remove")
            onClicked: row.converter.remove(row.index)
        }
    }

    Rectangle {
        id: divider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Qt.rgba(1, 1, 1, 0.1)
    }
}
