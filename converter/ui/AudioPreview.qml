// AudioPreview: a result's own small audio player. The waveform symbol, the file's name, and
// either the reason it cannot be played (orange) or a slider that seeks, the time played and
// Play/Pause. The player is polled five times a second; it stops when the viewer goes away.
// A CAF result plays from a WAV copy made once beside it (the media back end reads no CAF).
import QtQuick
import QtQuick.Layouts
import QtMultimedia
import Qivo.Theme
import Qivo.Converter

Item {
    id: root
    objectName: "audioPreview"

    // The result to play (a path).
    property string url

    // View state, fresh for every file.
    property bool ready: false          // the player holds the file
    property real elapsed: 0            // seconds
    property bool playing: false
    property string failure: ""

    readonly property real duration: player.duration / 1000
    readonly property alias player: player

    function toggle() {
        if (player.playbackState === MediaPlayer.PlayingState) {
            player.pause()
        } else {
            // At the end (the back end may stop a little short of the duration): from the start.
            if (player.position / 1000 >= root.duration - 0.1
                    || player.mediaStatus === MediaPlayer.EndOfMedia)
                player.setPosition(0)
            player.play()
        }
        root.playing = player.playbackState === MediaPlayer.PlayingState
    }

    function fail(text) {
        // The first reason is the telling one; the player follows it with generic ones.
        if (root.failure === "")
            root.failure = text !== "" ? text : qsTr("This audio file cannot be played.")
    }

    PreviewCopyLoader {
        id: playable
        file: root.url
        onErrorChanged: if (error !== "") root.fail(error)
    }

    MediaPlayer {
        id: player
        source: playable.source !== "" ? PreviewFiles.fileUrl(playable.source) : ""
        audioOutput: AudioOutput {}
        onMediaStatusChanged: {
            if (mediaStatus === MediaPlayer.InvalidMedia)
                root.fail(errorString)
            else if (root.failure === "" && (mediaStatus === MediaPlayer.LoadedMedia
                                              || mediaStatus === MediaPlayer.BufferedMedia))
                root.ready = true
        }
        onErrorOccurred: (error, errorString) => {
            root.ready = false
            root.fail(errorString)
        }
    }

    Timer {
        interval: 200
        repeat: true
        running: root.ready
        onTriggered: {
            root.elapsed = player.position / 1000
            root.playing = player.playbackState === MediaPlayer.PlayingState
        }
    }

    Component.onDestruction: player.stop()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width, 560)
        spacing: 24

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "waveform"
            size: 70
            weight: "ultralight"
            color: Theme.lime
        }
        Text {
            objectName: "audioName"
            Layout.fillWidth: true
            text: PreviewFiles.fileName(root.url)
            color: Theme.text
            font.pixelSize: 22
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideMiddle
        }
        Text {
            objectName: "audioFailure"
            Layout.fillWidth: true
            visible: root.failure !== ""
            text: root.failure
            color: Theme.orange
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ThemeSlider {
            objectName: "audioSlider"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 520
            Layout.maximumWidth: 520
            Layout.fillWidth: true
            visible: root.ready
            from: 0
            to: Math.max(root.duration, 0.01)
            value: root.elapsed
            onMoved: {
                root.elapsed = value
                player.setPosition(Math.round(value * 1000))
            }
        }
        Text {
            objectName: "audioTime"
            Layout.alignment: Qt.AlignHCenter
            visible: root.ready
            text: root.elapsed.toFixed(1) + " / " + root.duration.toFixed(1) + " seconds"
            color: Theme.muted
            font.pixelSize: 12
            // Every digit as wide as the others, so the time does not jitter while it runs.
            font.family: "monospace"
        }
        AccentButton {
            objectName: "audioPlayButton"
            Layout.alignment: Qt.AlignHCenter
            visible: root.ready
            text: root.playing ? qsTr("Pause") : qsTr("Play")
            leadingSymbol: root.playing ? "pause.fill" : "play.fill"
            onClicked: root.toggle()
        }
    }
}
