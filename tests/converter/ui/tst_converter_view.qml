import QtQuick
import QtTest
import Qivo.Theme

// The whole road on the Converter screen: pick a group, drop files, arrange them, convert,
// save one row and then the rest, and go back.
Item {
    id: root
    width: 1132
    height: 826

    Rectangle {
        anchors.fill: parent
        color: Theme.base
    }

    ScreenTestCase {
        id: test
        name: "ConverterRoad"
        stage: root

        // --- the whole road -----------------------------------------------------------------

        function test_whole_road_data() {
            return [
                { tag: "images to PNG", group: "images", format: "PNG", input: "png" },
                { tag: "audio to M4A", group: "audio", format: "M4A", input: "wav" },
            ]
        }

        function test_whole_road(data) {
            const inputs = folder("inputs")
            const make = path => data.input === "png" ? picture(path) : tone(path)
            const spaced = make(inputs + "/first photo." + data.input)
            const accented = make(inputs + "/café ünïcødé." + data.input)
            const third = make(inputs + "/third." + data.input)

            enter(data.group)
            compare(child("workspaceHeading").text, groupName(data.group) + ". Reimagined.")
            compare(child("fileCount").text, "0 FILES")

            // Three files dropped as file URLs, added in the order of the drop.
            verify(drop([spaced, accented, third]), "the drop lands")
            tryCompare(child("fileList"), "count", 3)
            compare(names(), ["first photo." + data.input, "café ünïcødé." + data.input,
                              "third." + data.input])
            compare(child("fileCount").text, "3 FILES")

            // Arrange them with the arrows, then remove one.
            const input = name => name + "." + data.input
            click(child("downButton", rows()[0]))
            tryCompare(test, "order", [input("café ünïcødé"), input("first photo"), input("third")])
            click(child("upButton", rows()[2]))
            tryCompare(test, "order", [input("café ünïcødé"), input("third"), input("first photo")])
            click(child("removeButton", rows()[1]))
            tryCompare(test, "order", [input("café ünïcødé"), input("first photo")])
            compare(child("fileCount").text, "2 FILES")

            // The format, then convert.
            const picker = child("formatPicker")
            if (picker.displayText !== data.format) {
                mouseClick(picker)
                tryVerify(() => picker.popup.opened)
                const list = picker.popup.contentItem
                const index = picker.indexOfValue(data.format.toLowerCase())
                verify(index >= 0, data.format + " is offered")
                tryVerify(() => list.itemAtIndex(index) !== null)
                click(list.itemAtIndex(index))
            }
            tryCompare(picker, "displayText", data.format)
            compare(model.format, data.format.toLowerCase())

            const convert = child("convertButton")
            compare(convert.text, "Convert & preview")
            click(convert)
            verify(model.busy)
            compare(convert.text, "Working…")
            verify(!convert.enabled)
            verify(child("progressBar").visible)
            verify(!child("allConversionsButton").enabled, "no way back while converting")
            tryVerify(() => !model.busy, 120000)
            verify(!child("progressBar").visible)
            compare(convert.text, "Convert & preview")

            // Every row turned lime and offers Preview and Save.
            compare(rows().length, 2)
            for (const row of rows()) {
                const status = child("fileStatus", row)
                compare(status.text, "Ready to preview · 1 file")
                verify(sameColour(status.color, Theme.lime), "the status is lime: " + status.color)
                verify(child("previewButton", row).visible)
                compare(child("saveButton", row).text, "Save")
                verify(child("saveButton", row).enabled)
                verify(!child("upButton", row).visible && !child("downButton", row).visible
                       && !child("removeButton", row).visible, "no arrows next to results")
            }
            verify(child("resultsBar").visible)

            // One row saved to a folder from the chooser: "Saved", and no longer clickable.
            const copies = folder("Copies")
            verify(QivoTest.writeFile(copies + "/.keep", ""))
            QivoTest.answerPanels([[copies]])
            click(child("saveButton", rows()[0]))
            tryVerify(() => !model.busy, 60000)
            compare(QivoTest.panelCount(), 1)
            const saved = child("saveButton", rows()[0])
            compare(saved.text, "Saved")
            verify(!saved.enabled)
            compare(child("fileStatus", rows()[0]).text, "Saved")
            const target = data.group === "images" ? "png" : "m4a"
            verify(QivoTest.exists(copies + "/café ünïcødé-converted." + target))
            verify(!QivoTest.exists(copies + "/first photo-converted." + target))
            compare(model.message, "Saved 1 file to Copies. Temporary previews will be removed when you leave.")

            // "Save all results" saves the rest, then has nothing left to do.
            const saveAll = child("saveAllButton")
            verify(saveAll.enabled)
            QivoTest.answerPanels([[copies]])
            click(saveAll)
            tryVerify(() => !model.busy, 60000)
            verify(QivoTest.exists(copies + "/first photo-converted." + target))
            verify(!saveAll.enabled, "everything is saved")
            compare(child("saveButton", rows()[1]).text, "Saved")

            // Back to the overview without a question: nothing is left unsaved.
            click(child("allConversionsButton"))
            compare(model.group, "")
            verify(!model.asking)
            verify(!child("questionAlert").visible)
            tryVerify(() => groupCard("images").visible)
        }

        // The name of the item that has the keyboard (a list's, while one of its rows has it).
        function focused() {
            const item = view.Window.activeFocusItem
            if (!item)
                return ""
            return item.ListView.view ? item.ListView.view.objectName : item.objectName
        }

        // Presses Tab until `item` has the keyboard.
        function tabTo(item, what) {
            verify(item, what)
            // A list makes its rows, which take the keyboard, when the window lays it out.
            verify(QivoTest.laidOut(item), "laid out")
            for (let i = 0; i < 40 && !item.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(item.activeFocus, "Tab reaches " + what)
        }

        // The names Tab visits, from `first` round to it again.
        function tabRound(first) {
            // A list makes its rows, which take the keyboard, when the window lays it out.
            verify(QivoTest.laidOut(first), "laid out")
            first.forceActiveFocus(Qt.TabFocusReason)
            const names = [focused()]
            for (let i = 0; i < 40; ++i) {
                keyClick(Qt.Key_Tab)
                if (focused() === names[0])
                    return names
                names.push(focused())
            }
            fail("Tab never came round: " + names)
        }

        function test_tab_order_follows_reading() {
            // The overview: the cards row by row.
            compare(tabRound(groupCard("images")), model.groups.map(group => "groupCard-" + group.key))
            enter("images")
            compare(tabRound(child("allConversionsButton")),
                    ["allConversionsButton", "addFilesButton", "formatPicker", "qualitySlider",
                     "clearButton", "chooseFilesButton"])
            const inputs = folder("inputs")
            verify(drop([picture(inputs + "/a.png")]))
            tryCompare(child("fileList"), "count", 1)
            compare(tabRound(child("allConversionsButton")),
                    ["allConversionsButton", "addFilesButton", "formatPicker", "qualitySlider",
                     "convertButton", "clearButton", "fileList"])
        }

        // Choose a group, add files, pick a format, convert, preview and save, with the keyboard
        // alone.
        function test_keyboard_only_road() {
            const inputs = folder("inputs")
            const first = picture(inputs + "/first.png")
            const second = picture(inputs + "/second.png", "green")
            const copies = folder("Copies")
            verify(QivoTest.writeFile(copies + "/.keep", ""))

            tabTo(groupCard("images"), "the Images card")
            verify(findChild(groupCard("images"), "focusRing").visible, "the card shows its ring")
            keyClick(Qt.Key_Space)
            compare(model.group, groupName("images"))
            tryCompare(child("workspace"), "opacity", 1)

            QivoTest.answerPanels([[first, second]])
            tabTo(child("addFilesButton"), "Add files")
            keyClick(Qt.Key_Space)
            tryCompare(child("fileList"), "count", 2)

            // The format picker opens with Return; the arrows go to JPG, Return chooses it.
            const picker = child("formatPicker")
            tabTo(picker, "the format picker")
            keyClick(Qt.Key_Return)
            tryVerify(() => picker.popup.opened)
            const jpg = picker.indexOfValue("jpg")
            verify(jpg >= 0)
            while (picker.highlightedIndex < jpg)
                keyClick(Qt.Key_Down)
            while (picker.highlightedIndex > jpg)
                keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Return)
            tryVerify(() => !picker.popup.visible)
            compare(model.format, "jpg")

            tabTo(child("convertButton"), "Convert & preview")
            keyClick(Qt.Key_Space)
            tryVerify(() => !model.busy, 120000)
            compare(model.files.filter(file => file.outputs.length === 1).length, 2)

            // In the list, Space works the current row's first button: Preview. Escape closes.
            tabTo(child("fileList"), "the file list")
            keyClick(Qt.Key_Space)
            const sheet = child("previewSheet")
            tryVerify(() => sheet.opened)
            compare(model.previewFiles, model.files[0].outputs)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !sheet.visible)
            // "Preview all"; the sheet's picker moves to the next result with the arrows.
            tabTo(child("previewAllButton"), "Preview all")
            keyClick(Qt.Key_Space)
            tryVerify(() => sheet.opened)
            compare(model.preview, model.files[0].outputs[0])
            const previewPicker = findChild(sheet.contentItem, "previewPicker")
            tabTo(previewPicker, "the preview picker")
            keyClick(Qt.Key_Down)
            compare(model.preview, model.files[1].outputs[0])
            // "Save all results" from the sheet, then Escape closes it.
            QivoTest.answerPanels([[copies]])
            tabTo(findChild(sheet.contentItem, "saveAllButton"), "Save all results")
            keyClick(Qt.Key_Space)
            tryVerify(() => !model.busy && !model.hasUnsaved, 60000)
            verify(QivoTest.exists(copies + "/first-converted.jpg"))
            verify(QivoTest.exists(copies + "/second-converted.jpg"))
            keyClick(Qt.Key_Escape)
            tryVerify(() => !sheet.visible)
            compare(model.preview, "")
        }

        // Two inputs of the same name from different folders: the rows and the preview
        // sheet's picker show each one's folder, and screen readers hear it.
        function test_same_names_are_told_apart_by_their_folders() {
            made += 1
            const trips = "trips-" + made
            const first = picture(QivoTest.home + "/" + trips + "/Lake/same.png")
            const second = picture(QivoTest.home + "/" + trips + "/Hills/same.png", "blue")
            enter("images")
            verify(drop([first, second]))
            tryCompare(child("fileList"), "count", 2)
            const expected = ["~/" + trips + "/Lake", "~/" + trips + "/Hills"]
            const folders = () => rows().map(row => child("fileFolder", row).text)
            compare(rows().map(row => child("fileName", row).text), ["same.png", "same.png"])
            compare(folders(), expected)
            compare(rows().map(row => row.Accessible.description), expected)
            for (const row of rows())
                verify(child("fileFolder", row).visible && child("fileFolder", row).width > 0)

            click(child("convertButton"))
            tryVerify(() => !model.busy, 60000)
            compare(folders(), expected, "the folders stay with the results")

            click(child("previewAllButton"))
            const sheet = child("previewSheet")
            tryVerify(() => sheet.opened)
            const picker = findChild(sheet.contentItem, "previewPicker")
            compare(picker.displayText, "same-converted.png")
            compare(findChild(picker, "pickerDetail").text, expected[0])
            mouseClick(picker)
            tryCompare(picker.popup, "opened", true)
            const list = picker.popup.contentItem
            tryVerify(() => list.itemAtIndex(1) !== null)
            for (let i = 0; i < 2; ++i) {
                const entry = list.itemAtIndex(i)
                compare(entry.contentItem.text, "same-converted.png")
                compare(entry.detail, expected[i])
                compare(entry.Accessible.description, expected[i])
            }
            mouseClick(list.itemAtIndex(1))
            compare(model.preview, model.files[1].outputs[0])
            tryCompare(findChild(picker, "pickerDetail"), "text", expected[1])
            click(findChild(sheet.contentItem, "previewDoneButton"))
            tryVerify(() => !sheet.visible)
        }

        // A still window draws nothing: after a run, and after the preview sheet has closed.
        function test_still_after_run_and_preview() {
            const inputs = folder("inputs")
            const frames = QivoTest.watchFrames(view)
            const still = (when) => {
                // The last change is drawn first; then nothing more may be.
                verify(QivoTest.drawn(view), "drawn")
                // Longer than a hover tip waits (600 ms): a tip under the pointer that shows is a
                // change, not a window that keeps drawing.
                tryVerify(() => frames.quietFor() >= 1000, 20000, "the window settles " + when)
                frames.reset()
                wait(3000)
                compare(frames.count, 0, "frames drawn in 3 s of a still window " + when)
            }
            enter("images")
            verify(drop([picture(inputs + "/a.png"), picture(inputs + "/b.png", "blue")]))
            tryCompare(child("fileList"), "count", 2)
            click(child("convertButton"))
            tryVerify(() => !model.busy, 60000)
            still("after a run")

            click(child("previewAllButton"))
            const sheet = child("previewSheet")
            tryVerify(() => sheet.opened)
            click(child("previewDoneButton"))
            tryVerify(() => !sheet.visible)
            still("after the preview sheet closed")
        }
    }
}
