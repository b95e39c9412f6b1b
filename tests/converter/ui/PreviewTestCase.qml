import QtQuick
import QtTest
import Qivo.Theme
import Qivo.Converter

// A test case of the result previews: results made by the real converter into a private
// session (the test program's TMPDIR), the sheet opened on them, and helpers to look at what
// it shows.
TestCase {
    id: test
    when: windowShown

    // Where the sheet opens: the test window's content.
    required property Item stage

    Component {
        id: modelComponent
        ConverterModel {}
    }
    Component {
        id: sheetComponent
        ResultPreview {}
    }

    // Tests of the players: from the moment a sheet shows its first viewer (the window's first
    // frames drawn), a main thread that stops answering for 10 s fails the program at once
    // instead of hanging the run.
    property bool watched: false

    property int made: 0
    // The sheets of the current test, closed before their models go away.
    property var sheets: []

    function cleanup() {
        for (const sheet of sheets)
            sheet.destroy()
        sheets = []
        wait(0)
        QivoTest.watchdog(0)
    }

    // --- inputs ----------------------------------------------------------------------------

    // A fresh folder for one test's inputs.
    function folder(name) {
        made += 1
        return QivoTest.tmp + "/inputs-" + name + "-" + made
    }

    function tool(program, args) {
        compare(QivoTest.run(program, args), 0, program + " " + args.join(" "))
    }

    // A picture, `left` on the left half and `right` on the right half.
    function picture(path, width, height, left, right) {
        verify(QivoTest.writeFile(path, ""))  // makes the folder
        tool("convert", ["-size", (width / 2) + "x" + height, "xc:" + left,
                         "-size", (width / 2) + "x" + height, "xc:" + (right || left),
                         "+append", path])
        return path
    }

    function tone(path, seconds) {
        verify(QivoTest.writeFile(path, ""))
        tool("ffmpeg", ["-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                        "-i", "sine=frequency=440:duration=" + seconds, "-ar", "44100", path])
        return path
    }

    // Colour bars with a tone.
    function clip(path, seconds) {
        verify(QivoTest.writeFile(path, ""))
        tool("ffmpeg", ["-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                        "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + seconds,
                        "-f", "lavfi", "-i", "sine=duration=" + seconds,
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                        path])
        return path
    }

    // --- results ---------------------------------------------------------------------------

    // Converts `inputs` in the group named `group` to `format` with a model of its own, which
    // keeps its session (and the results) until it goes away with `owner` (the test case when
    // none is given, or the current test function's temporary objects with `temporary`).
    function convert(group, format, inputs, options) {
        options = options || {}
        const model = options.temporary ? createTemporaryObject(modelComponent, test)
                                        : modelComponent.createObject(test)
        model.selectGroup(group)
        compare(model.group, group)
        model.setFormat(format)
        compare(model.format, format)
        model.combine = !!options.combine
        model.addPaths(inputs)
        compare(model.files.length, inputs.length)
        model.convert()
        tryVerify(() => !model.busy, 180000, "the conversion ends")
        verify(model.results.length > 0,
               model.message + " " + JSON.stringify(model.files.map(f => f.status)))
        return model
    }

    // The sheet of `model`, opened on `files` (the model's results when none are given), once
    // it shows its first viewer. `made(viewer)`, when given, is called the moment each viewer
    // is made, before the event loop runs again (so before anything it started in the
    // background can have ended).
    function preview(model, files, made) {
        const sheet = sheetComponent.createObject(stage, {model: model})
        verify(sheet)
        sheets.push(sheet)
        if (made)
            sheet.viewerChanged.connect(() => { if (sheet.viewer) made(sheet.viewer) })
        model.showPaths(files || model.results)
        tryVerify(() => sheet.opened && sheet.viewer !== null, 10000, "the sheet opens")
        verify(QivoTest.drawn(sheet.viewer), "drawn")
        if (watched)
            QivoTest.watchdog(10000)
        return sheet
    }

    // --- looking ---------------------------------------------------------------------------

    // What the window shows of `item`: its pixels, read in the item's own coordinates.
    // (TestCase.grabImage crops by the item's position in its parent, not in the window.)
    function look(item) {
        const image = grabImage(stage)
        const origin = item.mapToItem(stage, 0, 0)
        return {
            width: Math.floor(item.width),
            height: Math.floor(item.height),
            red: (x, y) => image.red(Math.round(origin.x + x), Math.round(origin.y + y)),
            green: (x, y) => image.green(Math.round(origin.x + x), Math.round(origin.y + y)),
            blue: (x, y) => image.blue(Math.round(origin.x + x), Math.round(origin.y + y)),
            save: (path) => image.save(path),
        }
    }

    // What the window shows of `item` once `seen(shot)` holds, or after `timeout` ms the last
    // look (the checks that follow then say what was there instead).
    function lookUntil(item, seen, timeout) {
        let shot = look(item)
        const end = Date.now() + (timeout || 10000)
        while (!seen(shot) && Date.now() < end) {
            wait(50)
            shot = look(item)
        }
        return shot
    }

    function near(shot, x, y, colour, tolerance) {
        const t = tolerance === undefined ? 40 : tolerance
        const c = Qt.color(colour)
        return Math.abs(shot.red(x, y) - Math.round(c.r * 255)) <= t
               && Math.abs(shot.green(x, y) - Math.round(c.g * 255)) <= t
               && Math.abs(shot.blue(x, y) - Math.round(c.b * 255)) <= t
    }

    function describe(shot, x, y) {
        return "(" + x + ", " + y + ") is rgb(" + shot.red(x, y) + ", " + shot.green(x, y)
               + ", " + shot.blue(x, y) + ")"
    }

    // How many of every `step`-th pixel are dark (text) and light (paper).
    function inkAndPaper(shot, step) {
        let ink = 0, paper = 0
        for (let y = 0; y < shot.height; y += step) {
            for (let x = 0; x < shot.width; x += step) {
                const level = (shot.red(x, y) + shot.green(x, y) + shot.blue(x, y)) / 3
                if (level < 100)
                    ++ink
                else if (level > 235)
                    ++paper
            }
        }
        return {ink: ink, paper: paper}
    }
}
