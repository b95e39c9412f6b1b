// ThemePicker: the pop-up choice (a ComboBox in the dark look): the current entry in white 12
// on white 0.06 with a white 0.13 border, radius 7, a chevron pair at the right; the list opens
// as a dark menu with a lime check at the current entry.
// Use as a ComboBox: model, textRole/valueRole, currentIndex, currentValue, activated(index),
// indexOfValue(). Set the width (e.g. implicitWidth: 165).
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

ComboBox {
    id: control
    hoverEnabled: true
    font.pixelSize: 12
    leftPadding: 10
    rightPadding: 30
    topPadding: 6
    bottomPadding: 6
    implicitWidth: 160
    opacity: enabled ? 1 : 0.4

    // The text of an entry, whatever kind of model the picker has.
    function entryText(modelData, model) {
        if (!control.textRole)
            return modelData
        return Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole]
    }

    delegate: ItemDelegate {
        id: entry
        required property var model
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        hoverEnabled: true
        leftPadding: 28
        topPadding: 6
        bottomPadding: 6
        highlighted: control.highlightedIndex === index

        contentItem: Text {
            text: control.entryText(entry.modelData, entry.model)
            font: control.font
            color: Theme.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 5
            color: entry.highlighted ? Theme.hairline(0.1) : "transparent"
            Symbol {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: control.currentIndex === entry.index
                name: "checkmark"
                color: Theme.lime
                size: 12
                weight: "semibold"
            }
        }
    }

    indicator: Symbol {
        x: control.width - width - 10
        y: (control.height - height) / 2
        name: "chevron.up.chevron.down"
        color: Theme.muted
        size: 12
    }

    contentItem: Text {
        text: control.displayText
        font: control.font
        color: Theme.text
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitHeight: 28
        radius: 7
        antialiasing: true
        color: Theme.hairline(control.down ? 0.12 : 0.06)
        border.width: 1
        border.color: Theme.hairline(0.13)
    }

    popup: Popup {
        y: control.height + 4
        width: Math.max(control.width, 160)
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 360)
        padding: 4

        contentItem: ThemeList {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
        }

        background: Rectangle {
            color: Qt.rgba(0.13, 0.125, 0.125, 1)
            radius: 9
            border.width: 1
            border.color: Theme.hairline(0.13)
        }
    }
}
