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

    spacing: 22

    RowLayout {
        Layout.topMargin: 20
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
            font.pixelSize: 10
            font.letterSpacing: 1.5
            color: Theme.muted
        }
    }

    RowLayout {
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 9
            Text {
                objectName: "workspaceHeading"
                text: qsTr("%1. Reimagined.").arg(workspace.group.name)
                font.pixelSize: 40
                font.letterSpacing: -1.7
                color: Theme.text
            }
            Text {
                text: workspace.group.detail
                font.pixelSize: 13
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

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 20
        OptionsCard {
            objectName: "optionsCard"
            Layout.alignment: Qt.AlignTop
            model: workspace.model
            group: workspace.group
            hasFiles: workspace.rows.count > 0
        }
        FileCard {
            objectName: "fileCard"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: workspace.model
            rows: workspace.rows
        }
    }

    Text {
        objectName: "statusLine"
        Layout.fillWidth: true
        Layout.minimumHeight: 32
        text: workspace.model.message
        font.pixelSize: 11
        color: Theme.muted
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
}
