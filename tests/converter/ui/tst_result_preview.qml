import QtQuick
import QtTest
import Qivo.Converter

// The preview sheet on real results: the viewer each extension gets, the picker, "Done",
// dismissing, and "Save all results".
Item {
    id: stage
    width: 1100
    height: 800

    PreviewTestCase {
        name: "ResultPreview"
        stage: stage

        property var images: null

        function initTestCase() {
            const place = folder("sheet")
            images = convert("Images", "png", [picture(place + "/red.png", 80, 60, "#c02020"),
                                               picture(place + "/blue.png", 80, 60, "#2020c0")])
        }

        function test_each_extension_gets_its_viewer_data() {
            const cases = {
                "clip.MOV": "mediaPreview", "clip.mp4": "mediaPreview", "clip.m4v": "mediaPreview",
                "song.m4a": "audioPreview", "song.wav": "audioPreview", "song.AIFF": "audioPreview",
                "song.aif": "audioPreview", "song.caf": "audioPreview", "song.mp3": "audioPreview",
                "song.flac": "audioPreview", "song.aac": "audioPreview",
                "doc.pdf": "filePreview", "photo.png": "filePreview", "app.ico": "filePreview",
                "app.icns": "filePreview", "notes.txt": "filePreview", "letter.docx": "filePreview",
                "photo.heic": "filePreview", "page.html": "filePreview", "data.bin": "filePreview",
                "no-extension": "filePreview",
            }
            return Object.keys(cases).map(name => ({tag: name, viewer: cases[name]}))
        }

        function test_each_extension_gets_its_viewer(data) {
            const row = images.results[0].substring(0, images.results[0].lastIndexOf("/"))
            const file = row + "/" + data.tag
            const sheet = preview(images, [file])
            compare(sheet.viewer.objectName, data.viewer)
            compare(sheet.viewer.url, file)
        }

        function test_the_picker_lists_the_files_and_chooses_one() {
            const sheet = preview(images)
            const picker = findChild(sheet, "previewPicker")
            compare(picker.count, 2)
            compare(picker.displayText, "red-converted.png")
            const first = sheet.viewer
            mouseClick(picker)
            tryCompare(picker.popup, "opened", true)
            const list = picker.popup.contentItem
            tryVerify(() => list.itemAtIndex(1) !== null)
            compare(list.itemAtIndex(1).contentItem.text, "blue-converted.png")
            verify(QivoTest.laidOut(list))
            mouseClick(list.itemAtIndex(1))
            compare(images.preview, images.results[1])
            compare(picker.displayText, "blue-converted.png")
            // A new viewer for the new file.
            tryVerify(() => sheet.viewer !== first && sheet.viewer !== null)
            compare(sheet.viewer.url, images.results[1])
        }

        function test_done_and_escape_close_and_keep_the_files() {
            let sheet = preview(images)
            mouseClick(findChild(sheet, "previewDoneButton"))
            compare(images.preview, "")
            compare(images.previewFiles, images.results)
            tryCompare(sheet, "opened", false)
            tryCompare(sheet, "viewer", null)

            images.showPaths(images.results)
            tryCompare(sheet, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "opened", false)
            compare(images.preview, "")
            compare(images.previewFiles.length, 2)
        }

        function test_save_all_is_off_while_busy_and_once_everything_is_saved() {
            const place = folder("save")
            const model = convert("Images", "jpg", [picture(place + "/a.png", 40, 30, "#808080")],
                                  {temporary: true})
            const sheet = preview(model)
            const save = findChild(sheet, "saveAllButton")
            verify(save.enabled)
            verify(QivoTest.writeFile(place + "/out/.keep", ""))
            QivoTest.answerPanels([[place + "/out"]])
            mouseClick(save)
            verify(model.busy)
            compare(save.enabled, false)
            tryVerify(() => !model.busy, 30000)
            verify(QivoTest.exists(place + "/out/a-converted.jpg"), model.message)
            compare(model.hasUnsaved, false)
            compare(save.enabled, false)
        }
    }
}
