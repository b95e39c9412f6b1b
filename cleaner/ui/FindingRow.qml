// FindingRow: one finding in the findings card: its check box, name with the "REVIEW CAREFULLY"
// and "APP RUNNING" tags, location (home shown as "~", selectable), reason, size and the
// folder button that reveals it; a faint divider below. A delegate of FindingsList in a
// ThemeList, which works its check box and folder button from the keyboard (`actions`).
// Properties: cleaner (the CleanerModel), and the list's roles.
// The list makes a screenful of rows in one go when findings first arrive, so a row is kept
// light: its parts are placed by hand rather than by layouts, the folder button's tip is made
// only while the pointer is over the button, and the two controls are given plain contents.
import QtQuick
import QtQuick.Controls.Basic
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
    implicitHeight: 2 * margin + Math.ceil(Math.max(check.y - margin + check.height, details.height, side.height))
                    + divider.height

    // The content's margins: above and below, and at the right.
    readonly property int margin: 16
    readonly property int endMargin: 24

    ThemeCheckBox {
        id: check
        objectName: "rowCheck"
        y: row.margin + 3
        focusPolicy: Qt.NoFocus
        ringShown: row.ListView.view.currentAction === check
        checked: row.selected
        enabled: !row.blocked && !row.cleaner.busy
        onToggled: row.cleaner.setSelected(row.findingId, checked)
        Accessible.name: qsTr("Select %1").arg(row.name)
        Accessible.description: row.sizeText
        // The box alone: its name is for screen readers only.
        contentItem: Item {
            implicitWidth: check.indicator.width
        }
    }

    // Name and tags, location, reason.
    Item {
        id: details
        x: check.width + Theme.spaceRow
        y: row.margin
        width: side.x - Theme.spaceRow - x
        height: reasonText.y + reasonText.height

        Text {
            id: nameText
            objectName: "rowName"
            // Whole pixels, the room the tags leave at most.
            width: Math.min(Math.ceil(implicitWidth), details.width - tagsWidth)
            readonly property real tagsWidth: (cautionTag.visible ? cautionTag.width + Theme.spaceLabel : 0)
                                              + (blockedTag.visible ? blockedTag.width + Theme.spaceLabel : 0)
            text: row.name
            color: Theme.text
            font.pixelSize: Theme.fontLead
            font.weight: Font.Medium
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        Text {
            id: cautionTag
            objectName: "cautionTag"
            x: nameText.width + Theme.spaceLabel
            y: Math.round((nameText.height - height) / 2)
            width: Math.ceil(implicitWidth)
            visible: row.caution
            text: qsTr("REVIEW CAREFULLY")
            color: Theme.orange
            font.pixelSize: Theme.fontTag
            font.weight: Font.DemiBold
        }
        Text {
            id: blockedTag
            objectName: "blockedTag"
            x: (cautionTag.visible ? cautionTag.x + cautionTag.width : nameText.width) + Theme.spaceLabel
            y: Math.round((nameText.height - height) / 2)
            width: Math.ceil(implicitWidth)
            visible: row.blocked
            text: qsTr("APP RUNNING")
            color: Theme.orange
            font.pixelSize: Theme.fontTag
        }

        TextEdit {
            id: locationText
            objectName: "rowLocation"
            y: Math.max(nameText.height, cautionTag.height, blockedTag.height) + Theme.spaceLine
            width: details.width
            // At most two lines; longer locations are cut after the second.
            height: Math.min(implicitHeight, 2 * lineMetrics.lineSpacing)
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
            id: reasonText
            y: Math.ceil(locationText.y + locationText.height) + Theme.spaceLine
            width: details.width
            text: row.reason
            color: Theme.muted
            font.pixelSize: Theme.fontNote
            lineHeight: 16  // the font's line spacing and 3
            lineHeightMode: Text.FixedHeight
            wrapMode: Text.Wrap
        }
    }

    // Size above the folder button, both at the right.
    Item {
        id: side
        x: row.width - row.endMargin - width
        y: row.margin
        width: Math.max(sizeLabel.width, reveal.implicitWidth)
        height: reveal.y + reveal.height

        Text {
            id: sizeLabel
            objectName: "rowSize"
            x: side.width - width
            width: Math.ceil(implicitWidth)
            text: row.sizeText
            color: Theme.text
            font.pixelSize: Theme.fontBody
        }
        PlainButton {
            id: reveal
            objectName: "revealButton"
            readonly property string tip: qsTr("Reveal in Finder")
            x: side.width - width
            y: sizeLabel.height + Theme.spaceTight
            focusPolicy: Qt.NoFocus
            ringShown: row.ListView.view.currentAction === reveal
            foreground: Theme.muted
            onClicked: row.cleaner.reveal(row.path)
            Accessible.name: tip
            Accessible.description: row.name
            // The folder symbol alone, as the button's label would draw it.
            contentItem: Symbol {
                name: "folder"
                color: reveal.foreground
                size: Math.round(reveal.font.pixelSize * 1.1)
            }

            Loader {
                active: reveal.hovered
                sourceComponent: HoverTip {
                    objectName: "revealTip"
                    parent: reveal
                    text: reveal.tip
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
