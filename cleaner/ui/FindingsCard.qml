// FindingsCard: the Cleaner's right card, where a scan's findings are reviewed. The toolbar
// ("Select all", the category and sort pickers), the info line, the list of findings (or the
// empty state when there are none at all) and the footer with the selection and "Move to Trash".
// Properties: cleaner (the CleanerModel), list (its FindingsList).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Cleaner

ColumnLayout {
    id: card
    required property CleanerModel cleaner
    required property FindingsList list

    spacing: 14

    // Toolbar
    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        ThemeCheckBox {
            objectName: "selectAllCheck"
            text: qsTr("Select all")
            checked: card.list.allSelected
            enabled: !card.cleaner.busy && card.list.selectable
            onToggled: card.cleaner.selectAll(checked)
        }
        ThemePicker {
            objectName: "categoryPicker"
            Layout.preferredWidth: 165
            // Entry 0, "All findings", stands for the empty filter.
            model: card.list.categories
            currentIndex: card.cleaner.category === "" ? 0 : card.list.categories.indexOf(card.cleaner.category)
            onActivated: index => card.cleaner.category = index === 0 ? "" : card.list.categories[index]
            HoverTip {
                text: qsTr("Filter findings")
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 4
        }
        ThemePicker {
            objectName: "sortPicker"
            Layout.preferredWidth: 142
            model: [qsTr("Largest first"), qsTr("Smallest first")]
            currentIndex: card.cleaner.smallestFirst ? 1 : 0
            onActivated: index => card.cleaner.smallestFirst = index === 1
            HoverTip {
                text: qsTr("Sort by size")
            }
        }
    }

    // Info line
    RowLayout {
        Layout.fillWidth: true

        Text {
            objectName: "infoLine"
            text: qsTr("%1 items · bulk selection applies to this filter").arg(card.list.count)
            color: Theme.muted
            font.pixelSize: 10
        }
        Item {
            Layout.fillWidth: true
        }
        PlainButton {
            objectName: "clearSelectionButton"
            text: qsTr("Clear selection")
            foreground: Theme.muted
            font.pixelSize: 11
            onClicked: card.cleaner.clearSelection()
        }
    }

    // The findings
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 260

        ThemeList {
            id: rows
            objectName: "findingsListView"
            anchors.fill: parent
            clip: true
            model: card.list
            reuseItems: true
            delegate: FindingRow {
                width: rows.width
                cleaner: card.cleaner
                list: card.list
            }
        }

        Column {
            objectName: "emptyState"
            anchors.centerIn: parent
            width: parent.width
            spacing: 16
            visible: card.list.findingCount === 0

            Symbol {
                objectName: "emptySymbol"
                anchors.horizontalCenter: parent.horizontalCenter
                name: card.cleaner.scanned ? "checkmark.circle" : "sparkle.magnifyingglass"
                color: Theme.lime
                size: 38
            }
            Text {
                objectName: "emptyTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: card.cleaner.scanned ? qsTr("Nothing to review here.")
                                           : qsTr("A fresh start begins with a scan.")
                color: Theme.text
                font.pixelSize: 16
            }
            Text {
                width: parent.width
                text: qsTr("Documents, passwords, photos, conversations and system files stay outside the scan.")
                color: Theme.muted
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }

    // Footer
    RowLayout {
        Layout.fillWidth: true

        Text {
            objectName: "footerText"
            text: qsTr("%1 selected · %2").arg(card.list.selectedCount).arg(card.list.selectedBytesText)
            color: Theme.muted
            font.pixelSize: 11
        }
        Item {
            Layout.fillWidth: true
        }
        AccentButton {
            objectName: "moveButton"
            text: qsTr("Move to Trash")
            leadingSymbol: "trash"
            enabled: card.list.selectedCount > 0 && !card.cleaner.busy
            onClicked: card.cleaner.confirm = true
        }
    }
}
