// FindingRow: one finding in the findings card: its check box, name with the "REVIEW CAREFULLY"
// and "APP RUNNING" tags, location (home shown as "~", selectable), reason, size and the
// folder button that reveals it; a faint divider below. A delegate of FindingsList in a
// ThemeList, which works its check box and folder button from the keyboard (`actions`).
// Properties: cleaner (the CleanerModel), and the list's roles.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Cleaner

Item {
    id: row
    required property CleanerModel cleaner
    required property int index
    required property string findingId
    required property string name
    required property string path
    required property string location
    required property string reason
    required property bool caution
    required property bool blocked
    required property string sizeText
    required property bool selected

    objectName: "findingRow"
    readonly property var actions: [check, reveal]
    // The current row has the keyboard while the list has it; a screen reader names it.
    Accessible.role: Accessible.ListItem
    Accessible.name: qsTr("%1, %2").arg(row.name).arg(row.sizeText)
    // A row waiting for reuse is hidden, or a screen reader would still find the finding it
    // showed last.
    ListView.onPooled: visible = false
    ListView.onReused: visible = true
    implicitHeight: content.implicitHeight + 32 + divider.height

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.rightMargin: 24
        spacing: Theme.spaceRow

        ThemeCheckBox {
            id: check
            objectName: "rowCheck"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 3
            focusPolicy: Qt.NoFocus
            ringShown: row.ListView.view.currentAction === check
            checked: row.selected
            enabled: !row.blocked && !row.cleaner.busy
            onToggled: row.cleaner.setSelected(row.findingId, checked)
            Accessible.name: qsTr("Select %1").arg(row.name)
            Accessible.description: row.sizeText
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: Theme.spaceLine

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spaceLabel

                Text {
                    objectName: "rowName"
                    // Whole pixels: the layout rounds down, which would shorten a name that fits.
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: row.name
                    color: Theme.text
                    font.pixelSize: Theme.fontLead
                    font.weight: Font.Medium
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    objectName: "cautionTag"
                    visible: row.caution
                    text: qsTr("REVIEW CAREFULLY")
                    color: Theme.orange
                    font.pixelSize: Theme.fontTag
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "blockedTag"
                    visible: row.blocked
                    text: qsTr("APP RUNNING")
                    color: Theme.orange
                    font.pixelSize: Theme.fontTag
                }
            }

            TextEdit {
                id: locationText
                objectName: "rowLocation"
                Layout.fillWidth: true
                // At most two lines; longer locations are cut after the second.
                Layout.maximumHeight: 2 * lineMetrics.lineSpacing
                clip: true
                text: row.location
                color: Theme.muted
                font.pixelSize: Theme.fontCaption
                wrapMode: TextEdit.WrapAnywhere
                readOnly: true
                selectByMouse: true
                selectionColor: Theme.lime
                selectedTextColor: "black"

                FontMetrics {
                    id: lineMetrics
                    font: locationText.font
                }
            }

            Text {
                Layout.fillWidth: true
                text: row.reason
                color: Theme.muted
                font.pixelSize: Theme.fontNote
                lineHeight: 16  // the font's line spacing and 3
                lineHeightMode: Text.FixedHeight
                wrapMode: Text.Wrap
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: Theme.spaceTight

            Text {
                objectName: "rowSize"
                Layout.alignment: Qt.AlignRight
                text: row.sizeText
                color: Theme.text
                font.pixelSize: Theme.fontBody
            }
            PlainButton {
                id: reveal
                objectName: "revealButton"
                Layout.alignment: Qt.AlignRight
                focusPolicy: Qt.NoFocus
                ringShown: row.ListView.view.currentAction === reveal
                symbol: "folder"
                foreground: Theme.muted
                onClicked: row.cleaner.reveal(row.path)
                Accessible.name: revealTip.text
                Accessible.description: row.name
                HoverTip {
                    id: revealTip
                    objectName: "revealTip"
                    text: qsTr("Reveal in Finder")
                }
            }
        }
    }

    Rectangle {
        id: divider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.hairline(0.05)
    }
}
