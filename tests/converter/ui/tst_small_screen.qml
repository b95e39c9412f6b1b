import QtQuick
import QtTest
import Qivo.App

// The Converter's window on a 1280 × 720 screen (CTest runs this file on an X server of that
// size): the window takes the room the screen has, and in a workspace with results the status
// line, "Convert & preview" and "Save all results" stay wholly in view, as does the preview
// sheet. With QIVO_SHOTS set, the faces are saved there as pictures.
TestCase {
    id: testCase
    name: "ConverterSmallScreen"
    when: windowShown

    Component {
        id: windowComponent
        MainWindow {
            cleaner: false
        }
    }

    function item(window, name) {
        const found = findChild(window.contentItem, name)
        verify(found, name)
        return found
    }

    // Checks that the named items are in view; saves the face's picture when `shot` is set.
    function checkShown(window, names, face, shot) {
        verify(QivoTest.drawn(window.contentItem), "drawn")
        for (const name of names)
            tryVerify(() => QivoTest.shownWhole(item(window, name)), 5000, name + " is in view " + face)
        if (shot && QivoTest.shotFolder.length > 0)
            grabImage(window.contentItem).save(QivoTest.shotFolder + "/converter-1280x720-" + face + ".png")
    }

    function cleanup() {
        QivoTest.useWording("")
    }

    function test_fits_a_small_screen() {
        verify(QivoTest.useWording("C"))
        const inputs = QivoTest.tmp + "/small-screen"
        const files = ["sunrise.png", "harbour.png", "market.png"].map(name => inputs + "/" + name)
        for (const file of files)
            verify(QivoTest.writeImage(file, 64, 48, "teal"))
        const window = createTemporaryObject(windowComponent, testCase)
        window.visible = true
        tryVerify(() => window.active || window.visibility !== 0, 5000)
        verify(window.height <= 720 && window.width <= 1280, window.width + " × " + window.height)
        verify(window.minimumHeight <= window.height, "the least height follows the screen")
        const view = item(window, "converterView")
        const model = view.model
        checkShown(window, ["groupCard-images"], "overview", true)

        mouseClick(item(window, "groupCard-images"))
        tryCompare(item(window, "workspace"), "opacity", 1)
        verify(QivoTest.drop(view, files))
        tryCompare(item(window, "fileList"), "count", 3)
        checkShown(window, ["statusLine", "convertButton"], "files", false)
        mouseClick(item(window, "convertButton"))
        tryVerify(() => !model.busy, 120000)
        checkShown(window, ["statusLine", "convertButton", "saveAllButton"], "results", true)
        // The preview sheet fits the window too.
        mouseClick(item(window, "previewAllButton"))
        const sheet = findChild(view, "previewSheet")
        tryVerify(() => sheet.opened)
        for (const name of ["previewPicker", "previewDoneButton"])
            tryVerify(() => QivoTest.shownWhole(findChild(sheet.contentItem, name)), 5000,
                      name + " is in view")
        mouseClick(findChild(sheet.contentItem, "previewDoneButton"))
        tryVerify(() => !sheet.visible)
        model.clearResults()
    }
}
