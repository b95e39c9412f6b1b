import QtQuick
import QtTest
import Qivo.Theme

// The Converter's questions in the window: the leave question raised from the format picker
// and answered by mouse and by keyboard, a drop of several files on unsaved results, saving
// from the question, drops refused while a sheet is open, and leaving while a long conversion
// runs (with its row's own progress) or a save copies.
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
        name: "ConverterQuestions"
        stage: root

        // One picture converted in the images group, not saved; its folder of inputs.
        function convertOne() {
            const inputs = folder("inputs")
            enter("images")
            verify(drop([picture(inputs + "/one.png")]))
            tryCompare(child("fileList"), "count", 1)
            click(child("convertButton"))
            tryVerify(() => !model.busy, 60000)
            verify(model.hasUnsaved)
            return inputs
        }

        function question() {
            return child("questionAlert")
        }

        // A video whose conversion runs for a while (every frame re-encoded), started; once
        // its worker is at work.
        function startLongConversion() {
            const clip = folder("inputs") + "/clip.mkv"
            verify(QivoTest.writeFile(clip, ""))  // makes the folder
            compare(QivoTest.run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                            "-f", "lavfi", "-i",
                                            "testsrc2=size=640x360:rate=25:duration=20",
                                            "-c:v", "mjpeg", "-q:v", "5", clip]), 0)
            enter("video")
            verify(drop([clip]))
            tryCompare(child("fileList"), "count", 1)
            compare(model.format, "mp4")
            click(child("convertButton"))
            tryVerify(() => model.rowProgress > 0, 60000)
        }

        function alertButton(index) {
            return findChild(question().contentItem, "alertButton" + index)
        }

        // Picks `format` in the picker with the mouse, as a user does.
        function pickWithMouse(format) {
            const picker = child("formatPicker")
            mouseClick(picker)
            tryVerify(() => picker.popup.opened)
            const index = picker.indexOfValue(format)
            verify(index >= 0, format + " is offered")
            const list = picker.popup.contentItem
            tryVerify(() => list.itemAtIndex(index) !== null)
            click(list.itemAtIndex(index))
        }

        // Moves the keyboard focus to the alert's button `index` with Tab.
        function tabTo(index) {
            const button = alertButton(index)
            for (let i = 0; i < 6 && !button.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(button.activeFocus, "Tab reaches " + button.text)
        }

        function test_answering_the_picker_question_data() {
            return [
                { tag: "save by mouse", answer: "save", keys: false },
                { tag: "discard by mouse", answer: "discard", keys: false },
                { tag: "cancel by mouse", answer: "cancel", keys: false },
                { tag: "save by keyboard", answer: "save", keys: true },
                { tag: "discard by keyboard", answer: "discard", keys: true },
                { tag: "cancel by keyboard", answer: "cancel", keys: true },
            ]
        }

        function test_answering_the_picker_question(data) {
            convertOne()
            const session = model.files[0].outputs[0]
            const copies = folder("Copies")
            verify(QivoTest.writeFile(copies + "/.keep", ""))
            const picker = child("formatPicker")
            compare(picker.displayText, "PNG")

            pickWithMouse("jpg")
            tryVerify(() => question().opened)
            verify(model.asking)
            compare(findChild(question().contentItem, "alertTitle").text, "Save your converted files?")
            compare(alertButton(0).text, "Save results")
            compare(alertButton(1).text, "Discard previews")
            compare(alertButton(2).text, "Cancel")
            // The picker never shows what the model has not taken.
            compare(model.format, "png")
            compare(picker.displayText, "PNG")
            verify(!picker.popup.visible)

            if (data.answer === "save")
                QivoTest.answerPanels([[copies]])
            const index = { save: 0, discard: 1, cancel: 2 }[data.answer]
            if (!data.keys) {
                click(alertButton(index))
            } else if (data.answer === "cancel") {
                keyClick(Qt.Key_Escape)
            } else {
                tabTo(index)
                keyClick(Qt.Key_Space)
            }
            tryVerify(() => !question().visible)
            verify(!model.asking)
            tryVerify(() => !model.busy, 60000)

            const discarded = data.answer === "discard"
            compare(model.format, discarded ? "jpg" : "png")
            compare(picker.displayText, discarded ? "JPG" : "PNG")
            compare(QivoTest.exists(session), !discarded)
            compare(model.files.length, 1)
            compare(child("fileStatus", rows()[0]).text,
                    { save: "Saved", discard: "Ready", cancel: "Ready to preview · 1 file" }[data.answer])
            compare(QivoTest.exists(copies + "/one-converted.png"), data.answer === "save")

            // The window goes on working: the picker takes the next choice at once.
            if (discarded) {
                pickWithMouse("png")
                tryCompare(model, "format", "png")
                verify(!model.asking)
            }
        }

        function test_a_drop_of_several_files_asks_once() {
            const inputs = convertOne()
            const opened = createTemporaryObject(signalSpy, test,
                                                 { target: question(), signalName: "opened" })
            verify(drop([picture(inputs + "/c.png"), picture(inputs + "/a.png"),
                         picture(inputs + "/b.png")]))
            tryVerify(() => question().opened)
            wait(50)  // a second question would open on the next turns
            compare(opened.count, 1)
            verify(!drop([picture(inputs + "/d.png")]), "refused while the question is open")
            click(alertButton(1))
            tryCompare(test, "order", ["one.png", "c.png", "a.png", "b.png"])
            compare(opened.count, 1)
            verify(!model.asking)
        }

        function test_saving_from_the_question_clears_nothing() {
            const inputs = convertOne()
            const result = model.files[0].outputs[0]
            const copies = folder("Copies")
            verify(QivoTest.writeFile(copies + "/.keep", ""))
            verify(drop([picture(inputs + "/c.png"), picture(inputs + "/a.png"),
                         picture(inputs + "/b.png")]))
            tryVerify(() => question().opened)
            QivoTest.answerPanels([[copies]])
            click(alertButton(0))
            verify(model.busy, "saving")
            // A save still copying is waited for, never stopped to quit.
            const exits = QivoTest.exits
            QivoTest.quit(model)
            verify(model.asking)
            compare(model.questionTitle, "A conversion or save is in progress")
            verify(!drop([picture(inputs + "/d.png")]), "refused while saving")
            tryVerify(() => question().opened)
            click(alertButton(0))
            tryVerify(() => !question().visible)
            compare(QivoTest.exits, exits)
            tryVerify(() => !model.busy, 60000)
            compare(model.message, "Saved 1 file to Copies. Temporary previews will be removed when you leave.")
            verify(QivoTest.exists(copies + "/one-converted.png"))
            verify(QivoTest.exists(result), "the results stay")
            compare(test.order, ["one.png"])
            compare(child("fileStatus", rows()[0]).text, "Saved")
        }

        function test_drops_wait_for_the_preview_sheet() {
            const inputs = convertOne()
            click(child("previewButton", rows()[0]))
            const sheet = child("previewSheet")
            tryVerify(() => sheet.opened)
            verify(!drop([picture(inputs + "/later.png")]), "refused through the sheet")
            compare(test.order, ["one.png"])
            verify(!model.asking)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !sheet.visible)
            verify(drop([inputs + "/later.png"]))
            tryVerify(() => question().opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !question().visible)
            compare(test.order, ["one.png"])
        }

        function test_a_long_conversion_shows_its_rows_progress() {
            startLongConversion()
            const row = rows()[0]
            const bar = child("rowProgressBar", row)
            tryVerify(() => bar.visible && bar.value > 0)
            verify(bar.value <= 1)
            const percent = child("rowPercent", row)
            compare(percent.text, Math.floor(model.rowProgress * 100) + " %")
            verify(row.Accessible.name.endsWith(percent.text), row.Accessible.name)
            compare(child("fileStatus", row).text, "Converting…")
            compare(child("progressBar").value, 0, "the run's bar counts files done")
            const first = bar.value
            tryVerify(() => bar.value > first, 60000, "the bar moves on")
            tryVerify(() => !model.busy, 120000)
            verify(!bar.visible)
            compare(child("fileStatus", row).text, "Ready to preview · 1 file")
        }

        function test_quitting_while_converting_data() {
            return [
                { tag: "stop", index: 0, ends: true },
                { tag: "cancel", index: 1, ends: false },
            ]
        }

        function test_quitting_while_converting(data) {
            startLongConversion()
            QivoTest.quit(model)
            tryVerify(() => question().opened)
            compare(findChild(question().contentItem, "alertTitle").text,
                    "Stop the conversion and quit?")
            compare(alertButton(0).text, "Stop and quit")
            compare(alertButton(1).text, "Cancel")
            const before = QivoTest.exits
            click(alertButton(data.index))
            tryVerify(() => !question().visible)
            compare(QivoTest.exits, before + (data.ends ? 1 : 0))
            const status = child("fileStatus", rows()[0])
            if (data.ends) {
                compare(status.text, "Stopped before it was finished")
                verify(!child("rowProgressBar", rows()[0]).visible)
                tryVerify(() => !model.busy)
                compare(status.text, "Stopped before it was finished")
                compare(model.message, "The conversion was stopped.")
            } else {
                verify(model.busy)
                compare(status.text, "Converting…")
                const now = model.rowProgress
                tryVerify(() => model.rowProgress > now, 60000, "the conversion goes on")
            }
        }

        function test_a_termination_signal_stops_a_conversion_without_asking() {
            startLongConversion()
            const before = QivoTest.exits
            QivoTest.terminate(model)
            compare(QivoTest.exits, before + 1)
            verify(!model.asking)
            tryVerify(() => !model.busy)
            compare(model.results.length, 0)
        }

        Component {
            id: signalSpy
            SignalSpy {}
        }
    }
}
