import QtQuick
import QtTest
import Qivo.App
import Qivo.CleanerTest

// The Cleaner's window on a 1280 × 720 screen (CTest runs this file on an X server of that
// size): the window takes the room the screen has, and the status line and both primary buttons
// stay wholly in view, also with "Stop scan" and the history button showing. With QIVO_SHOTS
// set, the faces are saved there as pictures.
TestCase {
    id: testCase
    name: "CleanerSmallScreen"
    when: windowShown

    Component {
        id: windowComponent
        MainWindow {
            cleaner: true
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
            grabImage(window.contentItem).save(QivoTest.shotFolder + "/cleaner-1280x720-" + face + ".png")
    }

    function cleanup() {
        QivoTest.useWording("")
    }

    function test_fits_a_small_screen() {
        // As the program shows itself: with its Linux wording.
        verify(QivoTest.useWording("C"))
        CleanerFixture.reset()
        CleanerFixture.makeShowcaseHome(40)
        const window = createTemporaryObject(windowComponent, testCase)
        window.visible = true
        tryVerify(() => window.active || window.visibility !== 0, 5000)
        verify(window.height <= 720 && window.width <= 1280, window.width + " × " + window.height)
        verify(window.minimumHeight <= window.height, "the least height follows the screen")
        const view = item(window, "cleanerView")
        view.cleaner = CleanerFixture.newModel()
        const cleaner = view.cleaner
        const primary = ["statusLine", "scanButton", "moveButton"]
        const scanning = primary.concat(["stopButton"])
        checkShown(window, primary, "never-scanned", false)

        CleanerFixture.holdLeftoverReview()
        mouseClick(item(window, "leftoversCheck"))
        mouseClick(item(window, "scanButton"))
        tryVerify(() => cleaner.message.startsWith("Reviewing") || !cleaner.busy, 60000)
        verify(item(window, "stopButton").visible)
        checkShown(window, scanning, "scanning", true)
        CleanerFixture.releaseScans()
        tryVerify(() => !cleaner.busy, 60000)

        const rows = item(window, "findingsListView")
        mouseClick(findChild(rows.itemAtIndex(0), "rowCheck"))
        mouseClick(item(window, "moveButton"))
        const confirm = findChild(view, "confirmAlert")
        tryVerify(() => confirm.opened)
        verify(QivoTest.laidOut(confirm.contentItem))
        mouseClick(findChild(confirm.contentItem, "alertButton1"))
        tryVerify(() => !cleaner.busy && cleaner.history.length === 1, 60000)
        verify(item(window, "historyButton").visible)
        checkShown(window, primary, "results", true)
        // What does not fit in the control card scrolls into view.
        const history = item(window, "historyButton")
        window.requestActivate()
        tryVerify(() => window.active, 5000, "the window takes the keyboard")
        history.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => QivoTest.shownWhole(history), 5000, "the history button scrolls into view")
    }
}
