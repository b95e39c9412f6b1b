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
        id: questionComponent
        Alert {
            title: "Save your converted files?"
            buttons: [{ text: "Save results", role: "default" }, { text: "Discard previews", role: "destructive" },
                      { text: "Cancel", role: "cancel" }]
        }
    }
    Component {
        id: failureComponent
        Alert {
            title: "Some items could not be moved"
            message: Array.from({ length: 80 }, (_, i) => "item-" + i + ": It changed since the scan.").join("\n")
        }
    }
    // One of each focusable control, in reading order.
    Component {
        id: formComponent
        Column {
            x: 20
            y: 20
            spacing: 12
            OutlineButton { objectName: "outline"; text: "Add files" }
            AccentButton { objectName: "accent"; text: "Convert & preview" }
            ThemeCheckBox { objectName: "check"; text: "Combine into one PDF" }
            ThemePicker {
                objectName: "picker"
                width: 100
                Accessible.name: "Category"
                model: ["All findings", "Sandboxed app caches", "Possible app leftovers"]
            }
            ThemeSlider { objectName: "slider"; width: 200; from: 0.3; to: 1 }
            PlainButton { objectName: "plain"; text: "Clear" }
        }
    }
    Component {
        id: listComponent
        ThemeList {
            id: list
            x: 20
            y: 20
            width: 300
            height: 200
            clip: true
            activeFocusOnTab: count > 0
            model: 40
            property var checked: []
            property var revealed: []
            delegate: Row {
                id: row
                required property int index
                readonly property var actions: [check, reveal]
                height: 30
                spacing: 8
                ThemeCheckBox {
                    id: check
                    objectName: "rowCheck"
                    focusPolicy: Qt.NoFocus
                    ringShown: row.ListView.view.currentAction === check
                    checked: list.checked.indexOf(row.index) >= 0
                    onToggled: list.checked = checked ? list.checked.concat([row.index])
                                                      : list.checked.filter(i => i !== row.index)
                }
                PlainButton {
                    id: reveal
                    objectName: "rowReveal"
                    focusPolicy: Qt.NoFocus
                    ringShown: row.ListView.view.currentAction === reveal
                    text: "Show " + row.index
                    onClicked: list.revealed = list.revealed.concat([row.index])
                }
            }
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
            verify(QivoTest.drawn(button), "drawn")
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
            verify(QivoTest.drawn(button), "drawn")
            const idle = grabImage(button).pixel(button.width / 2, 3).r
            mousePress(button)
            verify(QivoTest.drawn(button), "drawn")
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
            verify(QivoTest.drawn(card), "drawn")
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

        function ring(control) {
            const found = findChild(control, "focusRing")
            verify(found, control.objectName + " has a focus ring")
            return found
        }

        // Whether lime is drawn in the gap just outside the control's left edge.
        function limeOutside(control) {
            const image = grabImage(root)
            const at = control.mapToItem(root, 0, control.height / 2)
            for (let x = Math.floor(at.x) - 4; x < at.x; ++x) {
                const p = image.pixel(x, Math.floor(at.y))
                if (p.g > 0.6 && p.r > 0.45 && p.b < 0.2)
                    return true
            }
            return false
        }

        function test_focus_ring_on_keyboard_focus_only() {
            const form = createTemporaryObject(formComponent, root)
            const names = ["outline", "accent", "check", "picker", "slider", "plain"]
            const controls = names.map(name => findChild(form, name))
            verify(QivoTest.drawn(form), "drawn")
            // Tab visits them in reading order; the one with the keyboard draws the ring.
            controls[0].forceActiveFocus(Qt.TabFocusReason)
            for (let i = 0; i < controls.length; ++i) {
                if (i > 0)
                    keyClick(Qt.Key_Tab)
                tryVerify(() => controls[i].activeFocus, 2000, names[i] + " has the keyboard")
                verify(ring(controls[i]).visible, names[i] + " shows its ring")
                for (let j = 0; j < controls.length; ++j) {
                    if (j !== i)
                        verify(!ring(controls[j]).visible, names[j] + " shows no ring")
                }
            }
            verify(QivoTest.drawn(form), "drawn")
            verify(limeOutside(controls[5]), "the ring is drawn in lime around the control")
            // A mouse press gives the keyboard to a button without drawing the ring.
            mouseClick(controls[0])
            tryVerify(() => controls[0].activeFocus)
            verify(!ring(controls[0]).visible)
            verify(QivoTest.drawn(form), "drawn")
            verify(!limeOutside(controls[0]))
            verify(!limeOutside(controls[5]))
        }

        function test_picker_keyboard_and_width() {
            const form = createTemporaryObject(formComponent, root)
            const picker = findChild(form, "picker")
            const spy = createTemporaryObject(signalSpy, root, { target: picker, signalName: "activated" })
            picker.forceActiveFocus(Qt.TabFocusReason)
            // Return opens the menu, Down moves in it, Return chooses.
            keyClick(Qt.Key_Return)
            tryVerify(() => picker.popup.opened)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryVerify(() => !picker.popup.visible)
            compare(picker.currentIndex, 1)
            compare(spy.count, 1)
            // Space opens it too; Escape closes it without a choice.
            keyClick(Qt.Key_Space)
            tryVerify(() => picker.popup.opened)
            // The menu is as wide as its longest entry: no entry is cut.
            const entries = picker.popup.contentItem
            for (let i = 0; i < picker.count; ++i) {
                tryVerify(() => entries.itemAtIndex(i) !== null)
                verify(!entries.itemAtIndex(i).contentItem.truncated, picker.textAt(i) + " is shown whole")
            }
            verify(picker.popup.width > picker.width)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !picker.popup.visible)
            compare(picker.currentIndex, 1)
            compare(spy.count, 1)
            // Closed, the arrows choose the next entry at once.
            keyClick(Qt.Key_Down)
            compare(picker.currentIndex, 2)
            compare(spy.count, 2)
            compare(picker.Accessible.name, "Category")
        }

        function test_alert_keyboard_data() {
            return [
                // A destructive question opens on Cancel; Return answers the safe button.
                { tag: "confirmation", component: confirmationComponent(), focused: 0, enter: 0, escape: 0, tabbed: 1 },
                { tag: "question", component: questionComponent, focused: 2, enter: 0, escape: 2, tabbed: 0 },
                { tag: "failure", component: failureComponent, focused: 0, enter: 0, escape: 0, tabbed: 0 },
            ]
        }
        function confirmationComponent() {
            return alertComponent
        }
        function test_alert_keyboard(data) {
            const alert = createTemporaryObject(data.component, root)
            const spy = createTemporaryObject(signalSpy, root, { target: alert, signalName: "answered" })
            const button = index => findChild(alert.contentItem, "alertButton" + index)
            const answers = []
            alert.answered.connect((index, role) => answers.push(index))
            const press = (key, expected) => {
                alert.open()
                tryCompare(alert, "opened", true)
                tryVerify(() => button(data.focused).activeFocus, 2000, "opens with the focus on " + data.focused)
                verify(ring(button(data.focused)).visible)
                keyClick(key)
                tryCompare(alert, "visible", false)
                compare(answers[answers.length - 1], expected)
            }
            press(Qt.Key_Return, data.enter)
            press(Qt.Key_Enter, data.enter)
            press(Qt.Key_Escape, data.escape)
            press(Qt.Key_Space, data.focused)
            // Tab moves between the buttons and stays in the alert; Space answers the focused one.
            alert.open()
            tryCompare(alert, "opened", true)
            tryVerify(() => button(data.focused).activeFocus)
            for (let i = 0; i < alert.buttons.length; ++i) {
                keyClick(Qt.Key_Tab)
                verify(alert.contentItem.Window.activeFocusItem
                       && (alert.contentItem === alert.contentItem.Window.activeFocusItem
                           || isInside(alert.contentItem.Window.activeFocusItem, alert.contentItem)),
                       "the keyboard stays in the alert")
            }
            verify(button(data.focused).activeFocus, "Tab comes round to the first button again")
            keyClick(Qt.Key_Tab)
            verify(button(data.tabbed).activeFocus)
            keyClick(Qt.Key_Space)
            tryCompare(alert, "visible", false)
            compare(answers[answers.length - 1], data.tabbed)
            compare(spy.count, answers.length)
        }

        function isInside(item, ancestor) {
            for (let at = item; at; at = at.parent) {
                if (at === ancestor)
                    return true
            }
            return false
        }

        function test_failure_alert_stays_in_the_window() {
            const alert = createTemporaryObject(failureComponent, root)
            alert.open()
            tryCompare(alert, "opened", true)
            const area = findChild(alert.contentItem, "alertMessageArea")
            verify(alert.height <= root.height, "the alert fits the window: " + alert.height)
            verify(area.contentHeight > area.height, "the long message scrolls")
            const ok = findChild(alert.contentItem, "alertButton0")
            const bottom = ok.mapToItem(root, 0, ok.height).y
            verify(bottom <= root.height, "OK is inside the window: " + bottom)
            keyClick(Qt.Key_Return)
            tryCompare(alert, "visible", false)
        }

        function test_list_keyboard() {
            const list = createTemporaryObject(listComponent, root)
            verify(QivoTest.drawn(list), "drawn")
            list.forceActiveFocus(Qt.TabFocusReason)
            compare(list.currentIndex, 0)
            const current = name => findChild(list.currentItem, name)
            verify(ring(current("rowCheck")).visible, "the current row's check box has the ring")
            // Space checks the current row; Down moves to the next.
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Space)
            compare(list.checked, [0, 1])
            // Right moves to the row's button, Return works it.
            keyClick(Qt.Key_Right)
            verify(ring(current("rowReveal")).visible)
            verify(!ring(current("rowCheck")).visible)
            keyClick(Qt.Key_Return)
            compare(list.revealed, [1])
            // End goes to the last row and shows it.
            keyClick(Qt.Key_End)
            compare(list.currentIndex, 39)
            tryVerify(() => list.currentItem.y + list.currentItem.height <= list.contentY + list.height + 0.5
                            && list.currentItem.y >= list.contentY - 0.5, 2000, "the last row is in view")
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Space)
            compare(list.checked, [0, 1, 39])
            // Without the keyboard, no row shows a ring.
            list.focus = false
            verify(!ring(current("rowCheck")).visible)
        }

        function test_symbol_draws_in_its_colour() {
            const symbol = createTemporaryObject(symbolComponent, root, { name: "trash" })
            tryCompare(symbol, "status", Image.Ready)
            verify(QivoTest.drawn(symbol), "drawn")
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
