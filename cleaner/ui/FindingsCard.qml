// FindingsCard: the Cleaner's right card, where a scan's findings are reviewed. The toolbar
// ("Select all", the category and sort pickers), the info line, the list of findings (or the
// empty state when there are none at all) and the footer with the selection and "Move to Trash".
// The list is one stop of the Tab order; the arrows choose a row, Space checks it (ThemeList).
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
    // The least height the card's content needs: a short list on a small screen.
    readonly property real minimumHeight: toolbar.implicitHeight + infoLine.implicitHeight
                                          + listArea.Layout.minimumHeight + footer.implicitHeight
                                          + 3 * spacing

    spacing: Theme.spaceGrid

    // Toolbar
    RowLayout {
        id: toolbar
        Layout.fillWidth: true
        spacing: Theme.spaceRow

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
            Accessible.name: qsTr("Category")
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
            Accessible.name: qsTr("Sort")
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
        id: infoLine
        Layout.fillWidth: true

        Text {
            objectName: "infoLine"
            text: qsTr("%1 items · bulk selection applies to this filter").arg(card.list.count)
            color: Theme.muted
            font.pixelSize: Theme.fontCaption
        }
        Item {
            Layout.fillWidth: true
        }
        PlainButton {
            objectName: "clearSelectionButton"
            text: qsTr("Clear selection")
            foreground: Theme.muted
            font.pixelSize: Theme.fontNote
            onClicked: card.cleaner.clearSelection()
        }
    }

    // The findings
    Item {
        id: listArea
        Layout.fillWidth: true
        Layout.fillHeight: true
        // Room for the empty state; the drawn layout gives the list far more.
        Layout.minimumHeight: emptyState.implicitHeight

        ThemeList {
            id: rows
            objectName: "findingsListView"
            anchors.fill: parent
            clip: true
            model: card.list
            reuseItems: true
            activeFocusOnTab: count > 0
            Accessible.name: qsTr("Findings")
            delegate: FindingRow {
                width: rows.width
                cleaner: card.cleaner
            }
        }

        Column {
            id: emptyState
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
                font.pixelSize: Theme.fontCardTitle
            }
            Text {
                width: parent.width
                text: qsTr("Documents, passwords, photos, conversations and system files stay outside the scan.")
                color: Theme.muted
                font.pixelSize: Theme.fontBody
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }

    // Footer
    RowLayout {
        id: footer
        Layout.fillWidth: true

        Text {
            objectName: "footerText"
            text: qsTr("%1 selected · %2").arg(card.list.selectedCount).arg(card.list.selectedBytesText)
            color: Theme.muted
            font.pixelSize: Theme.fontNote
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
