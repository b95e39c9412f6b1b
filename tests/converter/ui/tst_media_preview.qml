import QtQuick
import QtTest
import Qivo.Converter

// The video player on real MP4 and MOV results: the first frame without playing, playback,
// full screen, pausing when another file is chosen, and a file it cannot play.
Item {
    id: stage
    width: 1100
    height: 800

    PreviewTestCase {
        name: "MediaPreview"
        stage: stage
        watched: true

        property var mp4: null
        property var mov: null

        function initTestCase() {
            const input = clip(folder("clip") + "/clip.mp4", 3)
            mp4 = convert("Video", "mp4", [input])
            mov = convert("Video", "mov", [input])
        }

        // How many of a grid of points over the video are neither black nor one colour.
        function colours(video) {
            const shot = look(video)
            const seen = {}
            for (let y = 20; y < shot.height - 80; y += 23)
                for (let x = 20; x < shot.width - 20; x += 29)
                    seen[(shot.red(x, y) >> 5) + "," + (shot.green(x, y) >> 5) + ","
                         + (shot.blue(x, y) >> 5)] = true
            return Object.keys(seen).length
        }

        function test_shows_the_first_frame_and_plays_on_request_data() {
            return [{tag: "mp4"}, {tag: "mov"}]
        }

        function test_shows_the_first_frame_and_plays_on_request(data) {
            const model = data.tag === "mp4" ? mp4 : mov
            const sheet = preview(model)
            const video = sheet.viewer
            compare(video.objectName, "mediaPreview")
            tryVerify(() => video.player.ready, 10000, "the player opened the file")
            fuzzyCompare(video.player.duration, 3.0, 0.1)
            // The colour bars of the first frame, not a black box.
            tryVerify(() => colours(video) >= 6, 10000, "the first frame is on screen")
            const output = findChild(video, "mediaOutput")
            fuzzyCompare(output.paintedRect.width / output.paintedRect.height, 320 / 240, 0.02)
            // It never starts by itself.
            verify(!video.player.playing)
            compare(video.player.position, 0)

            mouseClick(findChild(video, "mediaPlayButton"))
            tryCompare(video, "playing", true, 3000)
            tryVerify(() => video.player.position > 0.5, 5000, "playing advances")

            // Full screen: the video covers the whole window, sheet and all; Escape leaves it.
            mouseClick(findChild(video, "mediaFullScreenButton"))
            tryVerify(() => output.width === output.Window.window.width
                            && output.height === output.Window.window.height, 5000,
                      "the video fills the window")
            verify(video.playing)
            tryVerify(() => output.Window.active, 5000)
            keyClick(Qt.Key_Escape)
            compare(video.fullScreen, false)
            verify(sheet.opened, "Escape left full screen, not the sheet")
            tryCompare(output, "width", video.width)

            // Played to its end it stops there; Play starts it again from the beginning.
            tryCompare(video, "playing", false, 10000)
            fuzzyCompare(video.player.position, video.player.duration, 0.05)
            mouseClick(findChild(video, "mediaPlayButton"))
            tryCompare(video, "playing", true, 3000)
            verify(video.player.position < 1.0, video.player.position)
        }

        function test_choosing_another_file_stops_the_video() {
            const sheet = preview(mp4, [mp4.results[0], mov.results[0]])
            const video = sheet.viewer
            tryVerify(() => video.player.ready, 10000, "the player opened the file")
            mouseClick(findChild(video, "mediaPlayButton"))
            tryCompare(video, "playing", true, 3000)
            const player = video.player

            mp4.preview = mov.results[0]
            tryVerify(() => sheet.viewer !== video && sheet.viewer !== null)
            compare(sheet.viewer.url, mov.results[0])
            compare(sheet.viewer.playing, false)
            tryVerify(() => !player || !player.playing, 2000, "the first video stopped")
        }

        function test_a_video_that_cannot_be_played_says_so_without_controls() {
            const row = mp4.results[0].substring(0, mp4.results[0].lastIndexOf("/"))
            const broken = row + "/broken.mp4"
            verify(QivoTest.writeFile(broken, "this is no video at all"))
            const sheet = preview(mp4, [broken])
            const video = sheet.viewer
            const failure = findChild(video, "mediaFailure")
            tryVerify(() => failure.item !== null, 10000, "the reason is shown")
            const reason = findChild(failure.item, "unpreviewableText").text
            verify(reason.indexOf("broken.mp4") >= 0, reason)
            compare(findChild(video, "mediaControls").visible, false)
        }
    }
}
