import QtQuick
import QtTest
import Qivo.Theme

Item {
    id: root
    width: 640
    height: 480

    Rectangle {
        anchors.fill: parent
        color: Theme.base
    }

    Component {
        id: accentComponent
        AccentButton { text: "Scan my Mac"; symbol: "arrow.up.right" }
    }
    Component {
        id: outlineComponent
        OutlineButton { text: "Add files" }
    }
    Component {
        id: surfaceComponent
        Surface {
            x: 40
            y: 40
            Rectangle {
                objectName: "content"
                anchors.fill: parent
                implicitWidth: 200
                implicitHeight: 100
                color: "transparent"
            }
        }
    }
    Component {
        id: alertComponent
        Alert {
            title: "Move 2 items to Trash?"
            message: "Only your selected items will be moved."
            buttons: [{ text: "Cancel", role: "cancel" }, { text: "Move to Trash", role: "destructive" }]
        }
    }
    Component {
        id: symbolComponent
        Symbol { size: 32; color: Theme.lime }
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function test_accent_button_press_and_disabled() {
            const button = createTemporaryObject(accentComponent, root, { x: 20, y: 20 })
            compare(button.opacity, 1)
            compare(button.leftPadding, 22)
            compare(button.topPadding, 14)
            mousePress(button)
            verify(button.pressed)
            tryCompare(button, "scale", 0.98)
            mouseRelease(button)
            tryCompare(button, "scale", 1)

            button.enabled = false
            compare(button.opacity, 0.35)
            mousePress(button)
            verify(!button.pressed)
            wait(250)
            compare(button.scale, 1)
            mouseRelease(button)
        }

        function test_accent_button_is_lime_with_black_label() {
            const button = createTemporaryObject(accentComponent, root, { x: 20, y: 20 })
            waitForRendering(button)
            const image = grabImage(button)
            const edge = image.pixel(4, button.height / 2)
            verify(Math.abs(edge.r - 0.72) < 0.02 && Math.abs(edge.g - 0.93) < 0.02 && edge.b < 0.02,
                   "lime fill: " + edge)
            let dark = 0
            for (let x = 22; x < button.width - 22; ++x) {
                if (image.pixel(x, button.height / 2).g < 0.3)
                    ++dark
            }
            verify(dark > 5, "the label is drawn in black")
        }

        function test_outline_button_fill_while_pressed() {
            const button = createTemporaryObject(outlineComponent, root, { x: 20, y: 20 })
            compare(button.font.pixelSize, 12)
            compare(button.leftPadding, 14)
            compare(button.topPadding, 10)
            waitForRendering(button)
            const idle = grabImage(button).pixel(button.width / 2, 3).r
            mousePress(button)
            waitForRendering(button)
            const pressed = grabImage(button).pixel(button.width / 2, 3).r
            mouseRelease(button)
            verify(pressed > idle + 0.05, "pressed " + pressed + " idle " + idle)
        }

        function test_surface_padding_and_border() {
            const card = createTemporaryObject(surfaceComponent, root)
            const content = findChild(card, "content")
            compare(card.width, 200 + 44)
            compare(card.height, 100 + 44)
            const origin = content.mapToItem(card, 0, 0)
            compare(origin.x, 22)
            compare(origin.y, 22)
            card.width = 400
            compare(content.width, 400 - 44)
            waitForRendering(card)
            const image = grabImage(root)
            const middle = 40 + card.height / 2
            const inside = image.pixel(40 + 30, middle)
            const border = image.pixel(40, middle)
            const outside = image.pixel(30, middle)
            // The card's fill is the panel colour; its 1-wide border is lighter than both sides.
            verify(Math.abs(inside.r - 0.087 * 0.95 - 0.047 * 0.05) < 0.01, "panel: " + inside)
            verify(border.r > inside.r + 0.03 && border.r > outside.r + 0.03, "border: " + border)
            // Rounded: the very corner shows the background.
            const corner = image.pixel(40, 40)
            verify(Math.abs(corner.r - outside.r) < 0.01, "corner: " + corner)
        }

        function test_alert_roles() {
            const alert = createTemporaryObject(alertComponent, root)
            const spy = createTemporaryObject(signalSpy, root, { target: alert, signalName: "answered" })
            alert.open()
            tryCompare(alert, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(alert, "visible", false)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 0)
            compare(spy.signalArguments[0][1], "cancel")

            alert.open()
            tryCompare(alert, "opened", true)
            const button = findChild(alert.contentItem, "alertButton1")
            verify(button)
            mouseClick(button)
            tryCompare(alert, "visible", false)
            compare(spy.count, 2)
            compare(spy.signalArguments[1][0], 1)
            compare(spy.signalArguments[1][1], "destructive")
        }

        function test_symbol_draws_in_its_colour() {
            const symbol = createTemporaryObject(symbolComponent, root, { name: "trash" })
            tryCompare(symbol, "status", Image.Ready)
            waitForRendering(symbol)
            const image = grabImage(symbol)
            let lime = 0
            for (let y = 0; y < 32; ++y) {
                for (let x = 0; x < 32; ++x) {
                    const p = image.pixel(x, y)
                    if (p.g > 0.8 && p.r > 0.6 && p.b < 0.2)
                        ++lime
                }
            }
            verify(lime > 20, "lime glyph pixels: " + lime)
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
