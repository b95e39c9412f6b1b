import QtQuick
import QtTest
import Qivo.App

TestCase {
    id: testCase
    name: "Window"
    when: windowShown

    Component {
        id: windowComponent
        MainWindow {}
    }

    // The window as the program makes it for `programName`, shown, without the artwork.
    function openWindow(programName) {
        const window = createTemporaryObject(windowComponent, testCase, {
            cleaner: QivoTest.editionIsCleaner(programName)
        })
        verify(window)
        findChild(window.contentItem, "backdrop").hero = ""
        findChild(window.contentItem, "header").logo = ""
        window.visible = true
        tryVerify(() => window.active || window.visibility !== 0, 5000)
        verify(QivoTest.drawn(window.contentItem), "drawn")
        return window
    }

    function test_edition_data() {
        return [
            { tag: "qivo-cleaner", title: "QIVO Cleaner", edition: "CLEANER", screen: "cleanerView" },
            { tag: "qivo-Cleaner", title: "QIVO Converter", edition: "CONVERTER", screen: "converterView" },
            { tag: "qivo", title: "QIVO Converter", edition: "CONVERTER", screen: "converterView" },
            { tag: "qivo-converter", title: "QIVO Converter", edition: "CONVERTER", screen: "converterView" },
        ]
    }

    function test_edition(data) {
        const window = openWindow(data.tag)
        compare(window.objectName, "main")
        compare(window.title, data.title)
        compare(findChild(window.contentItem, "edition").text, data.edition)
        verify(findChild(window.contentItem, data.screen), "the edition's screen is shown")
        const other = data.screen === "cleanerView" ? "converterView" : "cleanerView"
        verify(!findChild(window.contentItem, other), "the other edition's screen is not built")
    }

    function test_sizes() {
        const window = openWindow("qivo-converter")
        compare(window.width, 1200)
        compare(window.height, 880)
        compare(window.minimumWidth, 1080)
        compare(window.minimumHeight, 800)
        // The header and the screen sit 34 in from the sides and end 20 above the bottom.
        const screen = findChild(window.contentItem, "screen")
        const topLeft = screen.mapToItem(window.contentItem, 0, 0)
        compare(topLeft.x, 34)
        compare(screen.width, 1200 - 68)
        compare(topLeft.y + screen.height, 880 - 20)
        const header = findChild(window.contentItem, "header")
        compare(header.mapToItem(window.contentItem, 0, 0).y, 0)
        compare(topLeft.y, header.height)
    }

    function pixel(image, x, y) {
        const colour = image.pixel(x, y)
        return { r: Math.round(colour.r * 255), g: Math.round(colour.g * 255), b: Math.round(colour.b * 255) }
    }

    function test_backdrop_and_header_without_artwork() {
        const window = openWindow("qivo-cleaner")
        const root = window.contentItem
        verify(!findChild(root, "hero").visible)
        verify(!findChild(root, "logo").visible)
        for (const name of ["divider", "edition", "dot", "tagline", "hairline"])
            verify(findChild(root, name).visible, name + " is shown")
        compare(findChild(root, "tagline").text, "ON YOUR MAC. ONLY.")

        // The glow is painted on a canvas, which may finish a frame after the first one.
        tryVerify(() => pixel(grabImage(root), root.width - 2, 2).g > 15, 10000, "the glow is painted")
        const image = grabImage(root)
        // Away from the glow the window is the base colour (0.047, 0.043, 0.043).
        const plain = pixel(image, 5, image.height - 5)
        compare(plain.r, 12)
        compare(plain.g, 11)
        compare(plain.b, 11)
        // At the top-right corner a lime glow lifts green above red and blue; it fades with distance.
        const corner = pixel(image, image.width - 2, 2)
        verify(corner.g >= plain.g + 9, "glow at the corner: " + JSON.stringify(corner))
        verify(corner.g > corner.r && corner.r > corner.b, "the glow is lime: " + JSON.stringify(corner))
        const farther = pixel(image, image.width - 500, 300)
        verify(farther.g < corner.g && farther.g > plain.g, "the glow fades: " + JSON.stringify(farther))
        // The header's dot is lime and its hairline lighter than the base.
        const dot = findChild(root, "dot")
        const centre = dot.mapToItem(root, dot.width / 2, dot.height / 2)
        const dotPixel = pixel(image, Math.floor(centre.x), Math.floor(centre.y))
        verify(dotPixel.g > 200 && dotPixel.r > 150 && dotPixel.b < 60, JSON.stringify(dotPixel))
        const hairline = findChild(root, "hairline")
        const line = hairline.mapToItem(root, 100, 0)
        verify(pixel(image, Math.floor(line.x), Math.floor(line.y)).r > plain.r + 10)
    }

    function test_artwork_is_drawn_when_present() {
        const hero = QivoTest.tmp + "/artwork/hero.png"
        const logo = QivoTest.tmp + "/artwork/logo.png"
        verify(QivoTest.writeImage(hero, 64, 48, "white"))
        verify(QivoTest.writeImage(logo, 96, 26, "white"))
        const window = openWindow("qivo")
        const backdrop = findChild(window.contentItem, "backdrop")
        const header = findChild(window.contentItem, "header")
        backdrop.hero = "file://" + hero
        header.logo = "file://" + logo
        tryVerify(() => findChild(window.contentItem, "hero").visible)
        tryVerify(() => findChild(window.contentItem, "logo").visible)
        verify(QivoTest.drawn(window.contentItem), "drawn")
        // A white hero at 0.12 over the base lifts every pixel to about 0.12 white.
        const image = grabImage(window.contentItem)
        const plain = pixel(image, 5, image.height - 5)
        verify(plain.r >= 38 && plain.r <= 42, JSON.stringify(plain))
        compare(findChild(window.contentItem, "logo").width, 96)
        compare(findChild(window.contentItem, "logo").height, 26)
    }

    // Ctrl+Q closes the window (through the program's close decision, which watches closing).
    function test_quit_shortcut_closes_the_window() {
        const window = openWindow("qivo-converter")
        window.requestActivate()
        tryVerify(() => window.active, 5000)
        keyClick(Qt.Key_Q, Qt.ControlModifier)
        tryVerify(() => !window.visible, 5000)
    }
}
