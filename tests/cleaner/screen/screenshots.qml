// Not a test: takes the screenshots of the Cleaner's four faces in the real window (scripts/
// screenshots runs it). A lived-in synthetic home; the scan and the move are shown while they run.
import QtQuick
import QtTest
import Qivo.App
import Qivo.CleanerTest

TestCase {
    id: testCase
    name: "Screenshots"
    when: windowShown

    Component {
        id: windowComponent
        MainWindow {
            cleaner: true
        }
    }

    function shot(window, name) {
        verify(QivoTest.drawn(window.contentItem), "drawn")
        grabImage(window.contentItem).save(CleanerFixture.shotFolder() + "/" + name + ".png")
    }

    function item(window, name) {
        const found = findChild(window.contentItem, name)
        verify(found, name)
        return found
    }

    function test_faces() {
        verify(CleanerFixture.shotFolder().length > 0, "QIVO_SHOTS names the folder")
        // As the program shows itself: with its Linux wording.
        verify(QivoTest.useWording("C"))
        CleanerFixture.reset()
        CleanerFixture.makeShowcaseHome(4000)
        const window = createTemporaryObject(windowComponent, testCase)
        window.visible = true
        tryVerify(() => window.active || window.visibility !== 0, 5000)
        const view = item(window, "cleanerView")
        // The window's model, with a desktop the scan can be held in: it waits before the
        // leftover review, after the known locations have streamed in.
        view.cleaner = CleanerFixture.newModel()
        const cleaner = view.cleaner
        shot(window, "cleaner-never-scanned")

        mouseClick(item(window, "leftoversCheck"))
        CleanerFixture.holdLeftoverReview()
        mouseClick(item(window, "scanButton"))
        tryVerify(() => cleaner.message.startsWith("Reviewing") || !cleaner.busy, 120000)
        verify(cleaner.busy)
        shot(window, "cleaner-scanning")
        CleanerFixture.releaseScans()
        tryVerify(() => !cleaner.busy, 300000)

        const rows = item(window, "findingsListView")
        for (const index of [0, 2, 3]) {
            const row = rows.itemAtIndex(index)
            mouseClick(findChild(row, "rowCheck"))
        }
        shot(window, "cleaner-results")
        shot(window, "cleaner")

        for (const index of [1, 4, 5, 6]) {
            const row = rows.itemAtIndex(index)
            mouseClick(findChild(row, "rowCheck"))
        }
        mouseClick(item(window, "moveButton"))
        const confirm = findChild(view, "confirmAlert")
        tryVerify(() => confirm.opened)
        shot(window, "cleaner-confirm")
        verify(QivoTest.laidOut(confirm.contentItem))
        mouseClick(findChild(confirm.contentItem, "alertButton1"))
        tryVerify(() => !confirm.visible)
        verify(cleaner.busy, "the move ended before it could be shown")
        shot(window, "cleaner-moving")
        tryVerify(() => !cleaner.busy, 600000)

        mouseClick(item(window, "historyButton"))
        const sheet = findChild(view, "historySheet")
        tryVerify(() => sheet.opened)
        shot(window, "cleaner-history")
    }

    // An Ubuntu-like home: Flatpak apps and snaps, one of each running, one of each removed.
    // Their caches go by their apps and the running ones are protected; the removed apps' folders
    // are offered only with the leftover review, beside the data an older Firefox left behind.
    function test_ubuntuHome() {
        verify(QivoTest.useWording("C"))
        CleanerFixture.reset()
        CleanerFixture.makeUbuntuHome()
        const window = createTemporaryObject(windowComponent, testCase)
        window.visible = true
        tryVerify(() => window.active || window.visibility !== 0, 5000)
        const view = item(window, "cleanerView")
        view.cleaner = CleanerFixture.newUbuntuModel()
        const cleaner = view.cleaner

        mouseClick(item(window, "scanButton"))
        tryVerify(() => !cleaner.busy, 120000)
        verify(cleaner.message.indexOf(" 0 locations unavailable") > 0, cleaner.message)
        cleaner.category = "Sandboxed app caches"
        shot(window, "cleaner-ubuntu")

        mouseClick(item(window, "leftoversCheck"))
        mouseClick(item(window, "scanButton"))
        tryVerify(() => !cleaner.busy, 120000)
        verify(cleaner.message.indexOf(" 0 locations unavailable") > 0, cleaner.message)
        cleaner.category = "Possible app leftovers"
        shot(window, "cleaner-ubuntu-leftovers")
    }
}
