import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

// The Converter's first face: the headline and one card per conversion group.
ColumnLayout {
    id: overview

    required property ConverterModel model

    spacing: 22

    ColumnLayout {
        Layout.topMargin: 30
        spacing: 10
        Text {
            text: qsTr("New format.")
            font.pixelSize: 49
            font.letterSpacing: -2
            color: Theme.text
        }
        Text {
            text: qsTr("Same possibilities.")
            font.pixelSize: 49
            font.letterSpacing: -2
            color: Theme.muted
        }
        Text {
            Layout.topMargin: 12
            text: qsTr("Useful conversions, beautifully simple. Your files never leave your Mac.")
            font.pixelSize: 13
            color: Theme.muted
        }
    }

    Flickable {
        id: scroller
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: grid.implicitHeight + 16

        GridLayout {
            id: grid
            objectName: "groupGrid"
            x: 5
            y: 8
            width: scroller.width - 10
            columns: 2
            rowSpacing: 14
            columnSpacing: 14

            Repeater {
                model: overview.model.groups
                delegate: GroupCard {
                    required property var modelData
                    objectName: "groupCard-" + modelData.key
                    group: modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 10
                    Layout.minimumWidth: 10
                    onClicked: overview.model.selectGroup(modelData.name)
                }
            }
        }
    }

    // Files a start named that could not be opened, and why (one sentence), while no group is
    // entered; nothing otherwise.
    Text {
        objectName: "overviewNotice"
        Layout.fillWidth: true
        visible: overview.model.notice !== ""
        text: overview.model.notice
        font.pixelSize: 11
        color: Theme.muted
        wrapMode: Text.Wrap
    }

    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("FREE TO USE · BUILT FOR YOUR MAC")
        font.pixelSize: 9
        font.letterSpacing: 1.5
        color: Theme.muted
    }
}
