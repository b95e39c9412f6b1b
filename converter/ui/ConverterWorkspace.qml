import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

// The workspace of one group: the way back, the heading, the two cards and the status line.
ColumnLayout {
    id: workspace

    required property ConverterModel model
    required property FileRowsModel rows
    required property var group

    // The least height the workspace needs: the top bar, the heading, the cards at their least
    // and the status line. The window scrolls the screen when it is shorter than this.
    readonly property real minimumHeight: topBar.implicitHeight + topBar.Layout.topMargin
                                          + heading.implicitHeight + cards.Layout.minimumHeight
                                          + status.Layout.minimumHeight + 3 * spacing

    spacing: Theme.spaceScreen

    RowLayout {
        id: topBar
        Layout.topMargin: Theme.spaceCards
        Layout.fillWidth: true
        PlainButton {
            objectName: "allConversionsButton"
            text: qsTr("All conversions")
            leadingSymbol: "arrow.left"
            foreground: Theme.muted
            enabled: !workspace.model.busy
            onClicked: workspace.model.leave()
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "fileCount"
            text: qsTr("%1 FILES").arg(workspace.rows.count)
            font.pixelSize: Theme.fontCaption
            font.letterSpacing: 1.5
            color: Theme.muted
        }
    }

    RowLayout {
        id: heading
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 9
            Text {
                objectName: "workspaceHeading"
                text: qsTr("%1. Reimagined.").arg(workspace.group.name)
                font.pixelSize: Theme.fontHeading
                font.letterSpacing: -1.7
                color: Theme.text
            }
            Text {
                text: workspace.group.detail
                font.pixelSize: Theme.fontLead
                color: Theme.muted
            }
        }
        Item { Layout.fillWidth: true }
        Symbol {
            name: workspace.group.symbol
            size: 38
            weight: "light"
            color: Theme.lime
        }
    }

    // Where the screen is short, the options card scrolls its options and the file list gets
    // shorter, so the buttons and the status line stay in the window.
    RowLayout {
        id: cards
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: Math.max(options.minimumHeight, files.minimumHeight)
        spacing: Theme.spaceCards
        OptionsCard {
            id: options
            objectName: "optionsCard"
            Layout.alignment: Qt.AlignTop
            Layout.maximumHeight: cards.height
            model: workspace.model
            group: workspace.group
            hasFiles: workspace.rows.count > 0
        }
        FileCard {
            id: files
            objectName: "fileCard"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: workspace.model
            rows: workspace.rows
        }
    }

    Text {
        id: status
        objectName: "statusLine"
        Layout.fillWidth: true
        Layout.minimumHeight: Math.max(32, implicitHeight)
        text: workspace.model.message
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.pixelSize: Theme.fontNote
        color: Theme.muted
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
}
