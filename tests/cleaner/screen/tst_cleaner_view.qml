import QtQuick
import QtTest
import Qivo.Theme
import Qivo.Cleaner
import Qivo.CleanerTest

// The screen at the size the window gives it, on the window's colour.
Item {
    id: root
    width: 1132
    height: 780

    Rectangle {
        anchors.fill: parent
        color: Theme.base
    }

    Component {
        id: screen
        CleanerView {
            width: root.width
            height: root.height
        }
    }

TestCase {
    id: testCase
    name: "CleanerView"
    when: windowShown

    property var view: null
    property var cleaner: null

    function init() {
        CleanerFixture.reset()
    }

    function cleanup() {
        CleanerFixture.releaseScans()
        QivoTest.useWording("")
    }

    function open() {
        cleaner = CleanerFixture.newModel()
        view = createTemporaryObject(screen, root, { cleaner: cleaner })
        verify(view)
        waitForItemPolished(view)
        // The cards settle their sizes in the first frame.
        verify(QivoTest.drawn(view), "drawn")
    }

    function child(name, parent) {
        const item = findChild(parent || view, name)
        verify(item, "no item named " + name)
        return item
    }

    // The alert's button, once the alert's row has placed it (a click before lands on another).
    function alertButton(alertName, index) {
        const button = child("alertButton" + index, child(alertName).contentItem)
        verify(QivoTest.laidOut(button), "the alert is laid out")
        return button
    }

    function scanToEnd() {
        mouseClick(child("scanButton"))
        tryVerify(() => !cleaner.busy, 30000, "the scan did not end")
        waitForItemPolished(view)
    }

    // The row of the finding whose name ends with `ending`, scrolled into view.
    function row(ending) {
        const rows = child("findingsListView")
        for (let i = 0; i < rows.count; ++i) {
            rows.positionViewAtIndex(i, ListView.Contain)
            const item = rows.itemAtIndex(i)
            if (item && item.name.endsWith(ending)) {
                waitForItemPolished(item)
                return item
            }
        }
        fail("no row for " + ending)
    }

    function rowNames() {
        const rows = child("findingsListView")
        const names = []
        for (let i = 0; i < rows.count; ++i) {
            rows.positionViewAtIndex(i, ListView.Contain)
            names.push(rows.itemAtIndex(i).name)
        }
        return names
    }

    function toggle(ending) {
        mouseClick(child("rowCheck", row(ending)))
    }

    function choose(pickerName, text) {
        const picker = child(pickerName)
        const index = picker.find(text)
        verify(index >= 0, text + " is not offered")
        picker.currentIndex = index
        picker.activated(index)
    }

    function moveSelectedAndConfirm() {
        mouseClick(child("moveButton"))
        tryVerify(() => child("confirmAlert").opened)
        mouseClick(alertButton("confirmAlert", 1))
        tryVerify(() => !cleaner.busy, 30000, "the move did not end")
    }

    function test_wholeRoad() {
        CleanerFixture.makeHome()
        open()
        compare(child("headlineTotal").text, "Ready to look around")
        let streamed = 0
        view.findings.rowsInserted.connect((parent, first, last) => streamed += last - first + 1)

        scanToEnd()
        compare(view.findings.count, 7)
        compare(streamed, 7, "each finding was inserted as a row while the scan streamed")
        compare(child("headlineTotal").text, view.findings.totalText)
        verify(view.findings.totalText !== "0 bytes")
        compare(rowNames()[0].substring(0, 18), "com.example.gamma.", "largest first")

        // Reveal from a row shows the finding itself.
        mouseClick(child("revealButton", row("com.example.alpha")))
        compare(CleanerFixture.revealed(), [CleanerFixture.home() + "/Library/Caches/com.example.alpha"])

        // Two rows, one of them asks for a careful review.
        toggle("thumbnails")
        toggle("com.example.alpha")
        compare(child("footerText").text, "2 selected · " + view.findings.selectedBytesText)
        mouseClick(child("moveButton"))
        const confirm = child("confirmAlert")
        tryVerify(() => confirm.opened)
        verify(cleaner.confirm)
        compare(child("alertTitle", confirm.contentItem).text, "Move 2 items to Trash?")
        compare(child("alertMessage", confirm.contentItem).text,
                "Only your selected items will be moved. Nothing is permanently deleted. 1 selected items need careful review, including any possible leftovers or archives. Restore from Finder’s Trash if needed.")
        mouseClick(alertButton("confirmAlert", 1))
        verify(!cleaner.confirm)
        tryVerify(() => !cleaner.busy, 30000)
        compare(CleanerFixture.trashed(), ["com.example.alpha", "thumbnails"])
        compare(view.findings.count, 5)
        verify(rowNames().indexOf("thumbnails") < 0 && rowNames().indexOf("com.example.alpha") < 0)
        // The failure alert is made only once a move leaves something behind.
        const noFailure = findChild(view, "failureAlert")
        verify(!noFailure || !noFailure.opened, "no failure alert")

        // A second move; then the history lists all three, oldest first.
        toggle("com.example.beta")
        moveSelectedAndConfirm()
        mouseClick(child("historyButton"))
        const sheet = child("historySheet")
        tryVerify(() => sheet.opened)
        verify(view.showHistory)
        const entries = findChild(sheet.contentItem, "historyList")
        tryCompare(entries, "count", 3)
        // The sheet is made when first opened; its rows come with its first layout.
        tryVerify(() => entries.itemAtIndex(2) !== null, 5000, "the history rows are laid out")
        const paths = []
        for (let i = 0; i < entries.count; ++i)
            paths.push(child("historyPath", entries.itemAtIndex(i)).text)
        compare(paths, [CleanerFixture.home() + "/.cache/thumbnails",
                        CleanerFixture.home() + "/Library/Caches/com.example.alpha",
                        CleanerFixture.home() + "/Library/Caches/com.example.beta"])
        // "Reveal in Trash" shows where the item lies now, not where it was.
        mouseClick(child("revealInTrashButton", entries.itemAtIndex(0)))
        const shown = CleanerFixture.revealed()[1]
        compare(shown, cleaner.history[0].trashed)
        verify(shown.endsWith("/Trash/files/thumbnails"), shown)
        mouseClick(child("historyDone", sheet.contentItem))
        tryVerify(() => !sheet.visible)
        verify(!view.showHistory)

        // One item changes between scan and move: the failure alert names it, "OK" clears it.
        const gamma = row("the.screen.can.have")
        CleanerFixture.change(CleanerFixture.home() + "/Library/Caches/" + child("rowName", gamma).text)
        toggle("the.screen.can.have")
        toggle("com.example.delta")
        moveSelectedAndConfirm()
        const failure = child("failureAlert")
        tryVerify(() => failure.opened)
        const lines = child("alertMessage", failure.contentItem).text.split("\n")
        compare(lines.length, 1)
        verify(lines[0].startsWith(
                   "com.example.gamma.with.a.name.long.enough.to.be.shortened.in.the.middle.of.its.row.in.any.window.the.screen.can.have: "),
               lines[0])
        mouseClick(alertButton("failureAlert", 0))
        tryVerify(() => !failure.visible)
        verify(cleaner.error === undefined, "the failure text is gone")
        compare(CleanerFixture.trashed().length, 4)

        // The next clean move shows no alert.
        mouseClick(child("clearSelectionButton"))
        toggle("com.example.epsilon")
        moveSelectedAndConfirm()
        compare(CleanerFixture.trashed().length, 5)
        wait(50)
        verify(!failure.visible)
        verify(cleaner.error === undefined, "the failure text is gone")
    }

    // A still window draws nothing, also after a long list has streamed in above the first
    // finding (which then sits at the bottom of the sorted list).
    function test_stillAfterLongScan() {
        CleanerFixture.makeLongList(3000)
        open()
        const frames = QivoTest.watchFrames(view)
        scanToEnd()
        compare(view.findings.count, 3001)
        // The sorted list is drawn first; then nothing more may be.
        verify(QivoTest.drawn(view), "drawn")
        // Longer than a hover tip waits (600 ms) to show under the pointer.
        tryVerify(() => frames.quietFor() >= 1000, 20000, "the window settles after the scan")
        frames.reset()
        wait(3000)
        compare(frames.count, 0, "frames drawn in 3 s of a still window")
    }

    function test_emptyStates_data() {
        return [
            { tag: "before a scan", scan: false, symbol: "sparkle.magnifyingglass",
              title: "A fresh start begins with a scan.", headline: "Ready to look around" },
            { tag: "after a scan that found nothing", scan: true, symbol: "checkmark.circle",
              title: "Nothing to review here.", headline: "0 bytes" },
        ]
    }
    function test_emptyStates(data) {
        open()
        if (data.scan)
            scanToEnd()
        verify(child("emptyState").visible)
        compare(child("emptySymbol").name, data.symbol)
        compare(child("emptyTitle").text, data.title)
        compare(child("headlineTotal").text, data.headline)
        compare(child("infoLine").text, "0 items · bulk selection applies to this filter")
        verify(!child("selectAllCheck").enabled)
        verify(!child("moveButton").enabled)
    }

    function test_blockedRowsAndSelectAll() {
        CleanerFixture.makeHome()
        open()
        scanToEnd()
        const busy = row("org.example.busy")
        verify(child("blockedTag", busy).visible)
        verify(!child("cautionTag", busy).visible)
        verify(!child("rowCheck", busy).enabled)
        verify(child("cautionTag", row("thumbnails")).visible)
        // A long name is shortened in its middle; a name that fits is shown whole.
        const longName = child("rowName", row("the.screen.can.have"))
        tryVerify(() => longName.truncated)
        compare(longName.elide, Text.ElideMiddle)
        compare(longName.lineCount, 1)
        for (const name of ["com.example.alpha", "thumbnails", "org.example.busy"]) {
            const text = child("rowName", row(name))
            tryCompare(text, "width", Math.ceil(text.implicitWidth))
            verify(!text.truncated, name + " is shown whole")
        }

        const selectAll = child("selectAllCheck")
        mouseClick(selectAll)
        verify(selectAll.checked)
        compare(view.findings.selectedCount, 6, "the blocked finding is skipped")
        verify(!child("rowCheck", row("org.example.busy")).checked)

        // Only what the filter shows decides "Select all".
        choose("categoryPicker", "Logs")
        compare(child("infoLine").text, "1 items · bulk selection applies to this filter")
        verify(!selectAll.enabled, "only a blocked finding is shown")
        verify(!selectAll.checked)
        choose("categoryPicker", "App caches")
        verify(selectAll.checked)
        mouseClick(child("rowCheck", row("com.example.beta")))
        verify(!selectAll.checked)
        choose("categoryPicker", "Hidden caches")
        verify(selectAll.checked, "selections elsewhere do not matter")

        // "Clear selection" also clears what the filter hides.
        mouseClick(child("clearSelectionButton"))
        compare(cleaner.selected.length, 0)
        compare(child("footerText").text, "0 selected · 0 bytes")
        verify(!child("moveButton").enabled)
        choose("categoryPicker", "All findings")
        compare(cleaner.category, "", "the first entry stands for no filter")
        compare(child("categoryPicker").currentIndex, 0)
        verify(!child("rowCheck", row("com.example.alpha")).checked)
    }

    function test_sortPicker() {
        CleanerFixture.makeHome()
        open()
        scanToEnd()
        choose("sortPicker", "Smallest first")
        verify(cleaner.smallestFirst)
        compare(rowNames()[0], "com.example.beta")
        choose("sortPicker", "Largest first")
        verify(!cleaner.smallestFirst)
        compare(rowNames()[rowNames().length - 1], "com.example.beta")
    }

    function test_projectFolderLine_data() {
        return [
            { tag: "none", folders: [], cancel: true, shown: false, text: "" },
            { tag: "one", folders: ["code"], cancel: false, shown: true, text: "1 project folder(s)" },
            { tag: "two", folders: ["code", "work"], cancel: false, shown: true, text: "2 project folder(s)" },
        ]
    }
    function test_projectFolderLine(data) {
        open()
        QivoTest.resetDialogs()
        QivoTest.answerPanels([data.cancel ? null : data.folders.map(name => QivoTest.home + "/" + name)])
        mouseClick(child("addProjectsButton"))
        compare(child("projectLine").visible, data.shown)
        if (data.shown) {
            compare(child("projectCount").text, data.text)
            mouseClick(child("clearProjectsButton"))
            verify(!child("projectLine").visible)
            compare(cleaner.projectFolders.length, 0)
        }
    }

    function test_stopScanOnlyWhileScanning() {
        CleanerFixture.makeHome()
        open()
        const stop = child("stopButton")
        const scan = child("scanButton")
        verify(!stop.visible)

        CleanerFixture.holdScans()
        mouseClick(scan)
        verify(cleaner.busy)
        verify(stop.visible)
        verify(!scan.enabled)
        verify(scan.spinning)
        compare(scan.text, "Scan my Mac")
        verify(QivoTest.drawn(view), "drawn")
        mouseMove(stop, stop.width / 2, stop.height / 2)
        mouseClick(stop)
        verify(!cleaner.busy)
        compare(scan.text, "Scan again")
        // Its place stays, disabled, while the pointer is on it.
        verify(stop.visible && !stop.enabled)
        mouseMove(view, 2, 2)
        tryVerify(() => !stop.visible)
        CleanerFixture.releaseScans()

        scanToEnd()
        toggle("com.example.beta")
        // Look at the buttons the moment the move has begun.
        let stopDuringMove = null
        let scanEnabledDuringMove = null
        cleaner.messageChanged.connect(() => {
            if (cleaner.busy && stopDuringMove === null) {
                stopDuringMove = stop.visible
                scanEnabledDuringMove = scan.enabled
            }
        })
        moveSelectedAndConfirm()
        compare(stopDuringMove, false)
        compare(scanEnabledDuringMove, false)
    }

    // A move shows how many of the chosen items it has handled, beside the status line's text.
    function test_moveShowsItsProgress() {
        CleanerFixture.makeHome()
        open()
        scanToEnd()
        const progress = child("moveProgress")
        verify(!progress.visible)
        for (const name of ["com.example.alpha", "com.example.beta", "thumbnails"])
            toggle(name)
        const seen = []
        cleaner.moveProgressChanged.connect(() => {
            if (cleaner.busy)
                seen.push([progress.visible, child("moveProgressBar").value,
                           child("moveProgressBar").to, child("moveProgressText").text])
        })
        moveSelectedAndConfirm()
        compare(seen, [[true, 0, 3, "0 of 3 items"], [true, 1, 3, "1 of 3 items"],
                       [true, 2, 3, "2 of 3 items"], [true, 3, 3, "3 of 3 items"]])
        verify(!progress.visible, "gone with the move")
        compare(cleaner.moveDone, 3)
        compare(cleaner.moveTotal, 3)
    }

    // A scan that ends just before a click on "Stop scan": the button below stays where it was,
    // so the click opens no folder chooser.
    function test_stopSlotStaysUnderThePointer() {
        CleanerFixture.makeHome()
        open()
        QivoTest.resetDialogs()
        const stop = child("stopButton")
        const add = child("addProjectsButton")
        const addAt = () => add.mapToItem(view, 0, 0).y
        const before = addAt()
        CleanerFixture.holdScans()
        mouseClick(child("scanButton"))
        tryVerify(() => stop.visible)
        tryVerify(() => addAt() > before, 5000, "the button below makes room for Stop scan")
        const during = addAt()
        mouseMove(stop, stop.width / 2, stop.height / 2)
        CleanerFixture.releaseScans()
        tryVerify(() => !cleaner.busy, 30000, "the scan did not end")
        // Two frames: the cards settle their sizes within them.
        verify(QivoTest.drawn(view), "drawn")
        verify(QivoTest.drawn(view), "drawn")
        verify(stop.visible && !stop.enabled, "the slot stays, disabled")
        compare(addAt(), during, "nothing moved under the pointer")
        mouseClick(stop)
        compare(QivoTest.panelCount(), 0, "no folder chooser opened")
        mouseMove(view, 2, 2)
        tryVerify(() => !stop.visible, 5000, "the slot goes once the pointer leaves")
        tryVerify(() => addAt() === before, 5000, "the button below moves back up")
    }

    // The name of the item that has the keyboard (a list's, while one of its rows has it).
    function focused() {
        const item = view.Window.activeFocusItem
        if (!item)
            return ""
        return item.ListView.view ? item.ListView.view.objectName : item.objectName
    }

    // Presses Tab until the item named `name` has the keyboard.
    function tabTo(name) {
        // A list makes its rows, which take the keyboard, when the window lays it out.
        verify(QivoTest.laidOut(view), "laid out")
        for (let i = 0; i < 40 && focused() !== name; ++i)
            keyClick(Qt.Key_Tab)
        compare(focused(), name, "Tab reaches " + name)
    }

    // The names Tab visits, from the first control of the screen round to it again.
    function tabRound() {
        verify(QivoTest.laidOut(view), "laid out")
        child("leftoversCheck").forceActiveFocus(Qt.TabFocusReason)
        const names = [focused()]
        for (let i = 0; i < 40; ++i) {
            keyClick(Qt.Key_Tab)
            if (focused() === names[0])
                return names
            names.push(focused())
        }
        fail("Tab never came round: " + names)
    }

    function test_tabOrderFollowsReading() {
        CleanerFixture.makeHome()
        open()
        compare(tabRound(), ["leftoversCheck", "scanButton", "addProjectsButton", "categoryPicker",
                             "sortPicker", "clearSelectionButton"])
        scanToEnd()
        toggle("com.example.alpha")
        moveSelectedAndConfirm()
        compare(tabRound(), ["leftoversCheck", "scanButton", "addProjectsButton", "historyButton",
                             "selectAllCheck", "categoryPicker", "sortPicker", "clearSelectionButton",
                             "findingsListView"])
        toggle("com.example.beta")
        compare(tabRound().slice(-2), ["findingsListView", "moveButton"])
    }

    // Scan, select, confirm and move, then read the history, with the keyboard alone.
    function test_keyboardOnlyRoad() {
        CleanerFixture.makeHome()
        open()
        tabTo("scanButton")
        verify(findChild(child("scanButton"), "focusRing").visible, "the ring shows where Space acts")
        keyClick(Qt.Key_Space)
        tryVerify(() => cleaner.scanned && !cleaner.busy, 30000, "the scan did not end")
        compare(view.findings.count, 7)

        // The list is one stop: Space checks the current row, Down moves to the next.
        tabTo("findingsListView")
        const rows = child("findingsListView")
        // The keyboard starts at a row in view: the first one, or the one that larger findings
        // streaming in above it pushed down.
        const start = rows.currentIndex
        verify(start >= 0 && start + 1 < rows.count, "a current row with one below it")
        const current = rows.itemAtIndex(start)
        verify(current.y + current.height > rows.contentY && current.y < rows.contentY + rows.height,
               "the current row is in view")
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Space)
        compare(view.findings.selectedCount, 2)
        const chosen = [rows.itemAtIndex(start).name, rows.itemAtIndex(start + 1).name].sort()

        // The confirmation opens on Cancel: Return keeps everything.
        tabTo("moveButton")
        keyClick(Qt.Key_Space)
        const confirm = child("confirmAlert")
        tryVerify(() => confirm.opened)
        tryVerify(() => alertButton("confirmAlert", 0).activeFocus, 2000, "Cancel has the keyboard")
        keyClick(Qt.Key_Return)
        tryVerify(() => !confirm.visible)
        verify(!cleaner.busy)
        compare(CleanerFixture.trashed(), [])

        // Tab to "Move to Trash" and press Space.
        keyClick(Qt.Key_Space)
        tryVerify(() => confirm.opened)
        tryVerify(() => alertButton("confirmAlert", 0).activeFocus)
        keyClick(Qt.Key_Tab)
        verify(alertButton("confirmAlert", 1).activeFocus)
        keyClick(Qt.Key_Space)
        tryVerify(() => !cleaner.busy && CleanerFixture.trashed().length === 2, 30000)
        compare(CleanerFixture.trashed(), chosen)

        // The history opens with Space; its entries reveal with Space; Escape closes it.
        tabTo("historyButton")
        keyClick(Qt.Key_Space)
        const sheet = child("historySheet")
        tryVerify(() => sheet.opened)
        tabTo("historyList")
        keyClick(Qt.Key_Space)
        compare(CleanerFixture.revealed(), [cleaner.history[0].trashed])
        keyClick(Qt.Key_Escape)
        tryVerify(() => !sheet.visible)
        verify(!view.showHistory)
    }

    // When no file manager could show an item, the status line says so.
    function test_revealFailureOnTheStatusLine() {
        CleanerFixture.makeHome()
        open()
        scanToEnd()
        CleanerFixture.failReveals(true)
        mouseClick(child("revealButton", row("com.example.alpha")))
        tryCompare(child("statusLine"), "text", "No file manager could show “com.example.alpha”.")
    }

    // The program's catalogue words the texts that name the other platform for Linux.
    function test_linuxWording() {
        verify(QivoTest.useWording("C"))
        CleanerFixture.makeHome()
        open()
        compare(child("headlineSecond").text, "A clearer computer.")
        compare(child("scanButton").text, "Scan my computer")
        verify(cleaner.message.startsWith("Scan your computer to see what is taking up space."))
        scanToEnd()
        // The folder button's tip is made while the pointer is over the button.
        const reveal = child("revealButton", row("com.example.alpha"))
        mouseMove(reveal, reveal.width / 2, reveal.height / 2)
        tryVerify(() => findChild(reveal, "revealTip") && findChild(reveal, "revealTip").visible,
                  5000, "the tip shows under the pointer")
        compare(findChild(reveal, "revealTip").text, "Show in Files")
        compare(reveal.Accessible.name, "Show in Files")
        mouseMove(view, 2, 2)
        tryVerify(() => !findChild(reveal, "revealTip"), 5000, "the tip goes with the pointer")
        toggle("thumbnails")
        mouseClick(child("moveButton"))
        const confirm = child("confirmAlert")
        tryVerify(() => confirm.opened)
        verify(child("alertMessage", confirm.contentItem).text.endsWith(
                   "1 selected items need careful review, including any possible leftovers or archives. Restore from the Trash if needed."))
        mouseClick(alertButton("confirmAlert", 0))
        verify(!cleaner.busy, "Cancel moves nothing")
        verify(!cleaner.confirm)

        moveSelectedAndConfirm()
        compare(cleaner.message.substring(cleaner.message.indexOf("Restore")),
                "Restore from the Trash if needed.")
        mouseClick(child("historyButton"))
        tryVerify(() => child("historySheet").opened)
        compare(child("historyExplanation", child("historySheet").contentItem).text,
                "Find these items in the Trash of your file manager to restore them. Original locations are shown below.")
    }

    function test_locationShortening_data() {
        return [
            { tag: "inside the home", ending: "com.example.alpha", inside: true },
            { tag: "outside the home", ending: "old-temporary", inside: false },
        ]
    }
    function test_locationShortening(data) {
        CleanerFixture.makeHome()
        const temporary = CleanerFixture.makeOldTemporary("old-temporary")
        open()
        scanToEnd()
        const location = child("rowLocation", row(data.ending)).text
        if (data.inside)
            compare(location, "~/Library/Caches/com.example.alpha")
        else
            compare(location, temporary)
    }
}
}
