// Alert: a modal question over the window. A title, a message and a row of buttons.
// Properties: title, message, buttons: a list of { text, role } where role is "cancel"
// (outlined; Escape answers it), "destructive" (outlined, red text) or "" / "default" (lime).
// Keyboard: Return and Enter answer the default button (the last "default" one; an alert
// without one defaults to its cancel button), Space the focused button, Escape the cancel
// button (or the only button), Tab moves between the buttons. The alert opens with the focus on
// its default button, or on its cancel button when it has a destructive one. A long message
// scrolls inside the alert, which never grows taller than the window.
// Signals: answered(index, role) when a button is pressed or Escape answers; closed() however
// the alert goes (from Popup). Open it with open(); it closes itself after an answer.
//   Alert { id: confirm; title: qsTr("Move 3 items to Trash?"); message: "…"
//           buttons: [{ text: qsTr("Cancel"), role: "cancel" },
//                     { text: qsTr("Move to Trash"), role: "destructive" }]
//           onAnswered: (index, role) => { if (role === "destructive") model.trash() } }
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qivo.Theme

Modal {
    id: alert
    property string title: ""
    property string message: ""
    property var buttons: [{ text: qsTr("OK"), role: "default" }]
    property bool answeredOnce: false

    signal answered(int index, string role)

    // Presses button `index` as the user would.
    function answer(index) {
        if (index < 0 || index >= buttons.length)
            return
        answeredOnce = true
        close()
        answered(index, buttons[index].role || "")
    }

    function roleAt(index) {
        return buttons[index].role || ""
    }

    // The button Escape presses: the cancel button, else the only button.
    function escapeIndex() {
        for (let i = 0; i < buttons.length; ++i) {
            if (roleAt(i) === "cancel")
                return i
        }
        return buttons.length === 1 ? 0 : -1
    }

    // The button Return presses: the last default one; without one, the cancel button, so that
    // Return never runs a destructive answer.
    function defaultIndex() {
        for (let i = buttons.length - 1; i >= 0; --i) {
            if (roleAt(i) === "" || roleAt(i) === "default")
                return i
        }
        return escapeIndex()
    }

    // The button that has the keyboard when the alert opens.
    function focusIndex() {
        for (let i = 0; i < buttons.length; ++i) {
            if (roleAt(i) === "destructive")
                return escapeIndex()
        }
        return defaultIndex()
    }

    function button(index) {
        const slot = buttonRow.itemAt(index)
        return slot ? slot.item : null
    }

    width: 440
    padding: 24
    fill: Qt.rgba(0.12, 0.115, 0.115, 1)
    radius: Theme.radiusAlert

    onAboutToShow: answeredOnce = false
    onOpened: {
        const first = button(focusIndex())
        if (first)
            first.forceActiveFocus()
    }
    onClosed: {
        if (!answeredOnce) {
            answeredOnce = true
            const index = escapeIndex()
            if (index >= 0)
                answered(index, roleAt(index))
        }
    }

    contentItem: ColumnLayout {
        spacing: Theme.spaceTight

        Keys.onReturnPressed: alert.answer(alert.defaultIndex())
        Keys.onEnterPressed: alert.answer(alert.defaultIndex())

        Text {
            objectName: "alertTitle"
            text: alert.title
            color: Theme.text
            font.pixelSize: Theme.fontAlertTitle
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Flickable {
            id: messageArea
            objectName: "alertMessageArea"
            visible: messageText.text.length > 0
            Layout.fillWidth: true
            // Title, buttons, padding and a margin from the window's edges take the rest.
            Layout.preferredHeight: Math.min(messageText.implicitHeight,
                                             Math.max(96, (alert.parent ? alert.parent.height : 600) - 240))
            contentWidth: width
            contentHeight: messageText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ThemeScrollBar {
                needed: messageArea.contentHeight > messageArea.height + 0.5
            }

            Text {
                id: messageText
                objectName: "alertMessage"
                // The alert's width, known before the layout runs: the height is right at once.
                width: alert.availableWidth
                text: alert.message
                color: Theme.muted
                font.pixelSize: Theme.fontBody
                lineHeight: 1.25
                wrapMode: Text.Wrap
            }
        }
        RowLayout {
            spacing: Theme.spaceTight
            Layout.topMargin: Theme.spaceTight
            Layout.fillWidth: true

            Item {
                Layout.fillWidth: true
            }
            Repeater {
                id: buttonRow
                model: alert.buttons
                delegate: Loader {
                    required property var modelData
                    required property int index
                    readonly property string role: modelData.role || ""
                    sourceComponent: role === "cancel" || role === "destructive" ? outline : accent

                    Component {
                        id: outline
                        OutlineButton {
                            objectName: "alertButton" + index
                            // An alert marks the button Space would press, however it opened.
                            ringShown: activeFocus
                            text: modelData.text
                            foreground: role === "destructive" ? Theme.destructive : Theme.text
                            onClicked: alert.answer(index)
                        }
                    }
                    Component {
                        id: accent
                        AccentButton {
                            objectName: "alertButton" + index
                            ringShown: activeFocus
                            text: modelData.text
                            onClicked: alert.answer(index)
                        }
                    }
                }
            }
        }
    }
}
