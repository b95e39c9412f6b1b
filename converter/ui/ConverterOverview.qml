import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

// The Converter's first face: the headline and one card per conversion group.
ColumnLayout {
    id: overview

    required property ConverterModel model
    // The least height the overview needs: the headline, a row of cards and the tagline. The
    // window scrolls the screen when it is shorter than this.
    readonly property real minimumHeight: headline.implicitHeight + headline.Layout.topMargin + 200
                                          + tagline.implicitHeight + 2 * spacing

    spacing: Theme.spaceScreen

    ColumnLayout {
        id: headline
        Layout.topMargin: 30
        spacing: Theme.spaceTight
        Text {
            text: qsTr("New format.")
            font.pixelSize: Theme.fontHeadlineLarge
            font.letterSpacing: -2
            color: Theme.text
        }
        Text {
            text: qsTr("Same possibilities.")
            font.pixelSize: Theme.fontHeadlineLarge
            font.letterSpacing: -2
            color: Theme.muted
        }
        Text {
            Layout.topMargin: Theme.spaceRow
            text: qsTr("Useful conversions, beautifully simple. Your files never leave your Mac.")
            font.pixelSize: Theme.fontLead
            color: Theme.muted
        }
    }

    ThemeScroll {
        objectName: "groupScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 200
        barInMargin: false

        // The grid with 8 above and below it and 5 at its sides.
        Item {
            implicitHeight: grid.implicitHeight + 16

            GridLayout {
                id: grid
                objectName: "groupGrid"
                x: 5
                y: 8
                width: parent.width - 10
                columns: 2
                rowSpacing: Theme.spaceGrid
                columnSpacing: Theme.spaceGrid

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
    }

    // Files a start named that could not be opened, and why (one sentence), while no group is
    // entered; nothing otherwise.
    Text {
        objectName: "overviewNotice"
        Layout.fillWidth: true
        visible: overview.model.notice !== ""
        text: overview.model.notice
        font.pixelSize: Theme.fontNote
        color: Theme.muted
        wrapMode: Text.Wrap
    }

    Text {
        id: tagline
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("FREE TO USE · BUILT FOR YOUR MAC")
        font.pixelSize: Theme.fontEyebrow
        font.letterSpacing: 1.5
        color: Theme.muted
    }
}
