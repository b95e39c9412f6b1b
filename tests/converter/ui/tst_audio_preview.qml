import QtQuick
import QtTest
import Qivo.Converter

// The audio player on real WAV and CAF results: play, seek, the end of the file, restarting at
// the end, a file that cannot be played, and stopping when another file is chosen. CTest runs it
// without a sound output and with one (scripts/with-pulse).
Item {
    id: stage
    width: 1100
    height: 800

    PreviewTestCase {
        id: test
        name: "AudioPreview"
        stage: stage
        watched: true

        property var wav: null
        property var caf: null

        function initTestCase() {
            const input = tone(folder("tone") + "/tone.flac", 2)
            wav = convert("Audio", "wav", [input])
            caf = convert("Audio", "caf", [input])
        }

        function button(audio) {
            return findChild(audio, "audioPlayButton")
        }

        function test_plays_seeks_ends_and_restarts_data() {
            return [{tag: "wav"}, {tag: "caf"}]
        }

        function test_plays_seeks_ends_and_restarts(data) {
            const model = data.tag === "wav" ? wav : caf
            const sheet = preview(model)
            const audio = sheet.viewer
            compare(audio.objectName, "audioPreview")
            tryVerify(() => audio.ready, 20000, "the player holds the file")
            compare(audio.failure, "")
            fuzzyCompare(audio.duration, 2.0, 0.1)
            const time = findChild(audio, "audioTime")
            compare(time.text, "0.0 / " + audio.duration.toFixed(1) + " seconds")
            compare(button(audio).text, "Play")
            // It plays through the sound output when there is one; without one it says so,
            // and plays all the same.
            const output = QivoTest.run("sh", ["-c", "pactl info >/dev/null 2>&1"]) === 0
            compare(audio.player.silent, !output)
            compare(findChild(audio, "audioSilent").visible, !output)

            mouseClick(button(audio))
            tryCompare(button(audio), "text", "Pause", 2000)
            tryVerify(() => audio.elapsed > 0.3, 5000, "the position advances")
            verify(/^\d\.\d \/ 2\.0 seconds$/.test(time.text), time.text)
            mouseClick(button(audio))
            tryCompare(button(audio), "text", "Play", 2000)
            const paused = audio.player.position
            verify(paused > 0.3 && paused < 2.0, paused)
            // A screen reader's Press does what a click does, once.
            button(audio).Accessible.pressAction()
            tryCompare(button(audio), "text", "Pause", 2000)
            button(audio).Accessible.pressAction()
            tryCompare(button(audio), "text", "Play", 2000)

            // Seeking: the slider moves the player to where it is dropped.
            const slider = findChild(audio, "audioSlider")
            compare(slider.to, audio.duration)
            mouseClick(slider, slider.width * 0.75, slider.height / 2)
            fuzzyCompare(audio.elapsed, audio.duration * 0.75, 0.15)
            fuzzyCompare(audio.player.position, audio.duration * 0.75, 0.15)

            // Played to its end, the button turns back to Play at the end ...
            mouseClick(button(audio))
            tryCompare(button(audio), "text", "Pause", 2000)
            tryCompare(button(audio), "text", "Play", 5000)
            fuzzyCompare(audio.elapsed, audio.duration, 0.05)
            // ... and Play there starts from the beginning (every position the player reports
            // is kept, so a slow machine that plays on to the end again misses none).
            const positions = []
            const record = () => positions.push(audio.player.position)
            audio.player.positionChanged.connect(record)
            mouseClick(button(audio))
            tryCompare(button(audio), "text", "Pause", 2000)
            tryVerify(() => positions.some(p => p < 1.2), 5000,
                      "playing again from the start: " + JSON.stringify(positions))
            audio.player.positionChanged.disconnect(record)
        }

        function test_a_file_that_cannot_be_played_says_why_without_controls() {
            const row = wav.results[0].substring(0, wav.results[0].lastIndexOf("/"))
            const broken = row + "/broken.wav"
            verify(QivoTest.writeFile(broken, "RIFF this is no sound at all"))
            const sheet = preview(wav, [broken])
            const audio = sheet.viewer
            const failure = findChild(audio, "audioFailure")
            tryVerify(() => failure.visible, 10000, "the failure is shown")
            verify(failure.text.indexOf("broken.wav") >= 0, failure.text)
            compare(String(failure.color), String(Qt.rgba(1.0, 0.624, 0.039, 1)))
            // Play does nothing, and the reason stays.
            const first = failure.text
            audio.player.play()
            compare(audio.player.playing, false)
            compare(failure.text, first)
            for (const name of ["audioSlider", "audioTime", "audioPlayButton"])
                compare(findChild(audio, name).visible, false, name)
        }

        function test_choosing_another_file_stops_the_sound() {
            const sheet = preview(wav, [wav.results[0], caf.results[0]])
            const audio = sheet.viewer
            tryVerify(() => audio.ready, 20000)
            mouseClick(button(audio))
            tryCompare(audio, "playing", true, 2000)
            const player = audio.player

            wav.preview = caf.results[0]
            tryVerify(() => sheet.viewer !== audio && sheet.viewer !== null)
            compare(sheet.viewer.url, caf.results[0])
            compare(sheet.viewer.playing, false)
            // The first player, and its sound, went with its viewer.
            tryVerify(() => !player || !player.playing, 2000, "the first file's sound stopped")
        }
    }
}
