import QtQuick
import QtTest
import Qivo.Converter

// Switching the preview between audio, video and picture results as fast as the event loop
// allows, while sources are still loading, while they play and while they seek, never stops the
// main thread: the watchdog of PreviewTestCase ends the program with a failure when it does not
// answer for 10 s.
Item {
    id: stage
    width: 1100
    height: 800

    PreviewTestCase {
        name: "PreviewSwitching"
        stage: stage
        watched: true

        property var model: null
        property var files: []

        function initTestCase() {
            const place = folder("switching")
            const sound = convert("Audio", "wav", [tone(place + "/tone.flac", 3)])
            const video = convert("Video", "mp4", [clip(place + "/clip.mp4", 3)])
            model = convert("Images", "png", [picture(place + "/photo.png", 400, 300, "#c02020")])
            files = [sound.results[0], video.results[0], model.results[0]]
        }

        // The sheet shows `file` in a viewer that is ready for it.
        function settled(sheet, file) {
            const viewer = sheet.viewer
            if (!viewer || viewer.url !== file)
                return false
            if (viewer.objectName === "filePreview")
                return viewer.content && viewer.content.status === Image.Ready
            return viewer.player.ready
        }

        function test_switching_as_fast_as_the_event_loop_allows() {
            const sheet = preview(model, files)
            // Not even one event between two files, then one, in every order.
            for (let round = 0; round < 60; ++round) {
                for (let i = 0; i < files.length; ++i) {
                    model.preview = files[(round + i) % files.length]
                    if (round % 2 === 1)
                        wait(0)
                }
            }
            const last = files[(59 + 2) % files.length]
            compare(model.preview, last)
            tryVerify(() => settled(sheet, last), 20000, "the last file is shown")
        }

        // A preview that shows something still (a paused player, a picture) and a closed sheet
        // draw nothing: no timer or animation runs, also none left by the viewer before.
        function test_a_still_preview_draws_nothing() {
            const sheet = preview(model, files)
            const frames = QivoTest.watchFrames(stage)
            const still = what => {
                // A frame asked for now comes after every frame still on its way: once it is
                // there, what the window has drawn so far has been counted.
                const before = frames.count
                stage.Window.window.update()
                tryVerify(() => frames.count > before, 30000, "the window draws: " + what)
                // Longer than a hover tip waits (600 ms) to show under the pointer.
                tryVerify(() => frames.quietFor() >= 1000, 30000, "drawing settles: " + what)
                frames.reset()
                wait(1500)
                compare(frames.count, 0, "frames drawn while still: " + what)
            }
            for (const file of files) {
                model.preview = file
                tryVerify(() => settled(sheet, file), 20000, "shown: " + file)
                if (sheet.viewer.objectName !== "filePreview") {
                    sheet.viewer.player.play()
                    tryVerify(() => sheet.viewer.player.position > 0.2, 10000)
                    sheet.viewer.player.pause()
                }
                still(file)
            }
            model.preview = files[1]
            tryVerify(() => settled(sheet, files[1]), 20000)
            sheet.viewer.player.play()
            tryVerify(() => sheet.viewer.player.position > 0.2, 10000)
            model.preview = ""
            tryCompare(sheet, "opened", false)
            still("the sheet closed while a video played")
        }

        function test_switching_while_loading_playing_and_seeking() {
            const sheet = preview(model, files)
            for (let round = 0; round < 12; ++round) {
                for (const file of files) {
                    model.preview = file
                    const viewer = sheet.viewer
                    if (viewer.objectName === "filePreview")
                        continue
                    // Half the time before the file is open, half the time once it plays and
                    // while it seeks back and forth.
                    if (round % 2 === 0)
                        continue
                    tryVerify(() => viewer.player.ready, 20000, "the player opens " + file)
                    viewer.player.play()
                    for (let step = 0; step < 10; ++step) {
                        viewer.player.seek((step % 3) * 0.9)
                        wait(0)
                    }
                    verify(viewer.player.playing)
                }
            }
            model.preview = files[1]
            tryVerify(() => settled(sheet, files[1]), 20000, "the video is shown at last")
            sheet.viewer.player.play()
            tryVerify(() => sheet.viewer.player.position > 0.3, 10000, "and it plays")
        }
    }
}
