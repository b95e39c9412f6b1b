import QtQuick
import QtTest
import Qivo.Theme
import Qivo.Converter

// A test case of the Converter screen: each test gets a fresh screen on a fresh model (real
// conversions into the private TMPDIR), and helpers to find and work its controls.
TestCase {
    id: test
    when: windowShown

    // Where the screen is placed: the space the window gives it (1132 × 826).
    required property Item stage

    Component {
        id: viewComponent
        ConverterView {
            anchors.fill: parent
            model: ConverterModel {}
        }
    }

    property var view: null
    property var model: null
    property int made: 0

    function init() {
        QivoTest.resetDialogs()
        view = createTemporaryObject(viewComponent, stage)
        verify(view)
        model = view.model
        verify(QivoTest.drawn(view), "drawn")
    }

    function cleanup() {
        // A run still going would outlive its model.
        tryVerify(() => !model.busy, 120000)
    }

    // --- fixtures -----------------------------------------------------------------------

    // A fresh folder for one test's inputs or copies.
    function folder(name) {
        made += 1
        return QivoTest.tmp + "/case-" + made + "/" + name
    }

    function picture(path, colour) {
        verify(QivoTest.writeImage(path, 64, 48, colour || "red"), path)
        return path
    }

    function tone(path) {
        verify(QivoTest.writeFile(path, ""))  // makes the folder
        compare(QivoTest.run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                        "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5",
                                        path]), 0)
        return path
    }

    // --- finding things on the screen ---------------------------------------------------

    function child(name, parent) {
        return findChild(parent || view, name)
    }

    function groupCard(key) {
        return child("groupCard-" + key)
    }

    function groupName(key) {
        return model.groups.find(group => group.key === key).name
    }

    function enter(key) {
        const card = groupCard(key)
        verify(card && card.visible, key)
        mouseClick(card)
        compare(model.group, groupName(key))
        // The workspace fades in.
        tryCompare(child("workspace"), "opacity", 1)
        verify(QivoTest.drawn(view), "drawn")
    }

    // The shown file rows, in list order.
    function rows() {
        const list = child("fileList")
        list.forceLayout()
        const shown = []
        const items = list.contentItem.children
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            // Rows just removed linger a moment with no index.
            if (item.fileId !== undefined && item.visible && item.index >= 0)
                shown.push(item)
        }
        shown.sort((a, b) => a.index - b.index)
        return shown
    }

    function names() {
        return model.files.map(file => file.name)
    }

    // Colours as drawn (8 bits a channel).
    function sameColour(a, b) {
        return String(a) === String(b)
    }

    function click(item) {
        verify(item, "the control exists")
        // A face that is fading in is not shown yet.
        tryVerify(() => item.visible && item.enabled, 2000, item.objectName + " can be clicked")
        verify(QivoTest.laidOut(item), item.objectName + " is in its place")
        mouseClick(item)
    }

    // Drops the paths on the screen; whether the drop landed. The files are added later, each
    // on its own turn: wait for them (tryCompare on the list).
    function drop(paths) {
        return QivoTest.drop(view, paths)
    }

    // The file names in list order, for tryCompare.
    property var order: view ? view.model.files.map(file => file.name) : []
}
