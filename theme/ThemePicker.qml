// ThemePicker: the pop-up choice (a ComboBox in the dark look): the current entry in white 12
// on white 0.06 with a white 0.13 border, radius 7, a chevron pair at the right; the list opens
// as a dark menu with a lime check at the current entry, at least as wide as its longest entry.
// Keyboard: Space, Return or Enter opens the menu, the arrows move in it (or, closed, choose
// the previous or next entry), Return, Enter or Space chooses, Escape closes it. The focus
// ring shows while it has the keyboard.
// Use as a ComboBox: model, textRole/valueRole, currentIndex, currentValue, activated(index),
// indexOfValue(). Set the width (e.g. implicitWidth: 165) and Accessible.name (what it picks,
// e.g. "Category"; the current entry is its description). trigger() opens the menu, as a
// click does. entryLabel (a function of an entry's text) and entryElide change how the
// entries read, e.g. a file by its name alone: `entryLabel: path => fileName(path)`.
// entryDetail (a function of an entry's text) adds a second, muted text at an entry's right,
// and displayDetail the same beside the current entry: what tells entries of the same name
// apart (screen readers hear it as the description of the entry in the menu).
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

ComboBox {
    id: control
    property bool ringShown: visualFocus
    readonly property real ringRadius: Theme.radiusField
    // The entries' texts as the menu shows them.
    property var entryLabel: text => text
    property int entryElide: Text.ElideRight
    property var entryDetail: text => ""
    property string displayDetail: ""
    readonly property real detailGap: 12
    readonly property var entryTexts: {
        void control.model
        const texts = []
        for (let i = 0; i < count; ++i)
            texts.push(entryLabel(textAt(i)))
        return texts
    }
    // The width of the longest entry's texts.
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < entryTexts.length; ++i) {
            const detail = entryDetail(textAt(i))
            widest = Math.max(widest, entryMetrics.advanceWidth(entryTexts[i])
                              + (detail ? detailGap + detailMetrics.advanceWidth(detail) : 0))
        }
        return Math.ceil(widest)
    }

    function trigger() {
        if (enabled && !popup.visible)
            popup.open()
    }

    // The text of an entry, whatever kind of model the picker has.
    function entryText(modelData, model) {
        if (!control.textRole)
            return modelData
        return Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole]
    }

    hoverEnabled: true
    font.pixelSize: Theme.fontBody
    leftPadding: 10
    rightPadding: 30
    topPadding: 6
    bottomPadding: 6
    implicitWidth: 160
    opacity: enabled ? 1 : 0.4
    Accessible.description: displayText
    Accessible.onPressAction: trigger()

    // Return and Enter open the menu as Space does, on release as Space does (the picker's own
    // release would close a menu opened on the press); once it is open the picker takes them.
    property bool opensOnRelease: false
    Keys.onPressed: event => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !popup.visible) {
            opensOnRelease = !event.isAutoRepeat
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && opensOnRelease) {
            opensOnRelease = false
            event.accepted = true
            trigger()
        }
    }

    FontMetrics {
        id: entryMetrics
        font: control.font
    }
    FontMetrics {
        id: detailMetrics
        font.pixelSize: Theme.fontNote
    }

    delegate: ItemDelegate {
        id: entry
        required property var model
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        text: control.entryLabel(control.entryText(entry.modelData, entry.model))
        hoverEnabled: true
        leftPadding: 28
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        highlighted: control.highlightedIndex === index
        readonly property string detail: control.entryDetail(control.entryText(entry.modelData, entry.model))
        Accessible.description: detail
        Accessible.onPressAction: clicked()

        contentItem: Text {
            text: entry.text
            font: control.font
            color: Theme.text
            elide: control.entryElide
            verticalAlignment: Text.AlignVCenter
            rightPadding: entryDetailText.visible ? entryDetailText.width + control.detailGap : 0
            Accessible.ignored: true

            DetailText {
                id: entryDetailText
                text: entry.detail
            }
        }
        background: Rectangle {
            radius: Theme.radiusEntry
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
        rightPadding: displayDetailText.visible ? displayDetailText.width + control.detailGap : 0
        Accessible.ignored: true

        DetailText {
            id: displayDetailText
            objectName: "pickerDetail"
            text: control.displayDetail
        }
    }

    // The muted second text at the right of an entry, at most half of it wide.
    component DetailText: Text {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, parent.width / 2)
        visible: text.length > 0
        font.pixelSize: Theme.fontNote
        color: Theme.muted
        elide: Text.ElideMiddle
        Accessible.ignored: true
    }

    background: Rectangle {
        implicitHeight: 28
        radius: control.ringRadius
        antialiasing: true
        color: Theme.hairline(control.down ? 0.12 : 0.06)
        border.width: 1
        border.color: Theme.hairline(0.13)

        FocusRing {
            shown: control.ringShown
            radius: control.ringRadius
        }
    }

    popup: Popup {
        objectName: "pickerMenu"
        y: control.height + 4
        padding: 4
        // Wide enough for the longest entry beside the check mark, within the window.
        width: Math.max(control.width, Math.min(control.widestEntry + 28 + 12 + 2 * padding,
                                                (control.Window.width || 1200) - 40))
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 360)

        contentItem: ThemeList {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
        }

        background: Rectangle {
            color: Qt.rgba(0.13, 0.125, 0.125, 1)
            radius: Theme.radiusAccent
            border.width: 1
            border.color: Theme.hairline(0.13)
        }
    }
}
