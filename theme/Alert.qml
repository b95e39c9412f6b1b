// Alert: a modal question over the window. A title, a message and a row of buttons.
// Properties: title, message, buttons: a list of { text, role } where role is "cancel"
// (outlined; Escape answers it), "destructive" (outlined, red text) or "" / "default"
// (lime; Enter answers the last such button).
// Signals: answered(index, role) when a button is pressed or Escape answers; closed() however
// the alert goes (from Popup). Open it with open(); it closes itself after an answer.
//   Alert { id: confirm; title: qsTr("Move 3 items to Trash?"); message: "…"
//           buttons: [{ text: qsTr("Cancel"), role: "cancel" },
//                     { text: qsTr("Move to Trash"), role: "destructive" }]
//           onAnswered: (index, role) => { if (role === "destructive") model.trash() } }
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Qivo.Theme

Popup {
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

    // The button Escape presses: the cancel button, else the only button.
    function escapeIndex() {
        for (let i = 0; i < buttons.length; ++i) {
            if (buttons[i].role === "cancel")
                return i
        }
        return buttons.length === 1 ? 0 : -1
    }

    function defaultIndex() {
        for (let i = buttons.length - 1; i >= 0; --i) {
            const role = buttons[i].role || ""
            if (role === "" || role === "default")
                return i
        }
        return -1
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    width: 440
    padding: 24

    onAboutToShow: answeredOnce = false
    onClosed: {
        if (!answeredOnce) {
            answeredOnce = true
            const index = escapeIndex()
            if (index >= 0)
                answered(index, buttons[index].role || "")
        }
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.55)
    }

    background: Rectangle {
        color: Qt.rgba(0.12, 0.115, 0.115, 1)
        radius: 14
        antialiasing: true
        border.width: 1
        border.color: Theme.hairline(0.13)
    }

    contentItem: ColumnLayout {
        spacing: 10

        Keys.onReturnPressed: alert.answer(alert.defaultIndex())
        Keys.onEnterPressed: alert.answer(alert.defaultIndex())

        Text {
            objectName: "alertTitle"
            text: alert.title
            color: Theme.text
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Text {
            objectName: "alertMessage"
            text: alert.message
            visible: text.length > 0
            color: Theme.muted
            font.pixelSize: 12
            lineHeight: 1.25
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 10
            Layout.topMargin: 10
            Layout.fillWidth: true

            Item {
                Layout.fillWidth: true
            }
            Repeater {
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
                            text: modelData.text
                            foreground: role === "destructive" ? Theme.destructive : Theme.text
                            onClicked: alert.answer(index)
                        }
                    }
                    Component {
                        id: accent
                        AccentButton {
                            objectName: "alertButton" + index
                            text: modelData.text
                            onClicked: alert.answer(index)
                        }
                    }
                }
            }
        }
    }
}
