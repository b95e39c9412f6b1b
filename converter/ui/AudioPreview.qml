// AudioPreview: a result's own small audio player. The waveform symbol, the file's name, and
// either the reason it cannot be played (orange) or a slider that seeks, the time played and
// Play/Pause. The player is polled five times a second while it plays; it stops when the viewer
// goes away. Without a sound output it plays on silently, and says so.
import QtQuick
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

Item {
    id: root
    objectName: "audioPreview"

    // The result to play (a path).
    property string url

    // View state, fresh for every file.
    readonly property bool ready: player.ready   // the player holds the file
    property real elapsed: 0                     // seconds
    readonly property bool playing: player.playing
    readonly property string failure: player.failure

    readonly property real duration: player.duration
    readonly property alias player: player

    function toggle() {
        if (player.playing) {
            player.pause()
        } else {
            // At the end: from the start.
            if (player.position >= root.duration - 0.1)
                player.seek(0)
            player.play()
        }
        root.elapsed = player.position
    }

    PreviewPlayer {
        id: player
        source: root.url
        // The time shown follows a seek or the end at once, not only on the next tick.
        onPlayingChanged: root.elapsed = position
    }

    Timer {
        interval: 200
        repeat: true
        running: player.playing
        onTriggered: root.elapsed = player.position
    }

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
            font.pixelSize: Theme.fontSheetTitle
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
            font.pixelSize: Theme.fontLead
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "audioSilent"
            Layout.fillWidth: true
            visible: root.ready && player.silent
            text: qsTr("No sound output is available: the file plays without sound.")
            color: Theme.muted
            font.pixelSize: Theme.fontBody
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
            Accessible.name: qsTr("Position")
            Accessible.role: Accessible.Slider
            onMoved: {
                root.elapsed = value
                player.seek(value)
            }
        }
        Text {
            objectName: "audioTime"
            Layout.alignment: Qt.AlignHCenter
            visible: root.ready
            text: root.elapsed.toFixed(1) + " / " + root.duration.toFixed(1) + " seconds"
            color: Theme.muted
            font.pixelSize: Theme.fontBody
            // Every digit as wide as the others, so the time does not jitter while it runs.
            font.family: "monospace"
        }
        AccentButton {
            objectName: "audioPlayButton"
            Layout.alignment: Qt.AlignHCenter
            visible: root.ready
            text: root.playing ? qsTr("Pause") : qsTr("Play")
            leadingSymbol: root.playing ? "pause.fill" : "play.fill"
            Accessible.name: text
            Accessible.role: Accessible.Button
            onClicked: root.toggle()
        }
    }
}
