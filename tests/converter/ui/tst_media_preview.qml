import QtQuick
import QtTest
import QtMultimedia
import Qivo.Converter

// The video player on real MP4 and MOV results: the first frame without playing, playback,
// and pausing when another file is chosen.
Item {
    id: stage
    width: 1100
    height: 800

    PreviewTestCase {
        name: "MediaPreview"
        stage: stage

        property var mp4: null
        property var mov: null

        function initTestCase() {
            const input = clip(folder("clip") + "/clip.mp4", 3)
            mp4 = convert("Video", "mp4", [input])
            mov = convert("Video", "mov", [input])
        }

        function loaded(video) {
            return video.player.mediaStatus === MediaPlayer.LoadedMedia
                   || video.player.mediaStatus === MediaPlayer.BufferedMedia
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
            tryVerify(() => loaded(video), 10000, "the player opened the file")
            // The colour bars of the first frame, not a black box.
            tryVerify(() => colours(video) >= 6, 10000, "the first frame is on screen")
            // It never starts by itself.
            wait(700)
            verify(video.player.playbackState !== MediaPlayer.PlayingState)
            compare(video.player.position, 0)

            mouseClick(findChild(video, "mediaPlayButton"))
            tryCompare(video, "playing", true, 3000)
            tryVerify(() => video.player.position > 500, 5000, "playing advances")

            // Full screen: the video covers the whole window, sheet and all; Escape leaves it.
            const output = findChild(video, "mediaOutput")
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
        }

        function test_choosing_another_file_pauses_the_video() {
            const sheet = preview(mp4, [mp4.results[0], mov.results[0]])
            const video = sheet.viewer
            tryVerify(() => loaded(video), 10000, "the player opened the file")
            mouseClick(findChild(video, "mediaPlayButton"))
            tryCompare(video, "playing", true, 3000)
            const player = video.player
            const states = []
            player.playbackStateChanged.connect(() => states.push(player.playbackState))

            mp4.preview = mov.results[0]
            tryVerify(() => sheet.viewer !== video && sheet.viewer !== null)
            compare(sheet.viewer.url, mov.results[0])
            tryVerify(() => states.length > 0, 2000)
            compare(states[0], MediaPlayer.PausedState)
            wait(700)
            compare(sheet.viewer.playing, false)
        }
    }
}
