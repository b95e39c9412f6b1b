// MediaPreview: a video result in a player with a floating control bar (play/pause, position,
// time, full screen). It shows the first frame and never starts by itself; when the viewer
// goes away the player is paused and let go of its output.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import QtMultimedia
import Qivo.Theme
import Qivo.Converter

Rectangle {
    id: root
    objectName: "mediaPreview"
    color: "black"
    radius: 8
    clip: true

    // The result to show (a path).
    property string url

    readonly property alias player: player
    readonly property alias output: output
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    property bool fullScreen: false
    readonly property Item overlay: T.Overlay.overlay

    // Full screen: the video over everything in the window, and the window over the screen.
    property int windowedVisibility: Window.Windowed
    onFullScreenChanged: {
        const window = root.Window.window
        if (!window)
            return
        if (fullScreen) {
            windowedVisibility = window.visibility
            window.showFullScreen()
        } else {
            window.visibility = windowedVisibility
        }
    }

    function toggle() {
        if (root.playing)
            player.pause()
        else
            player.play()
    }

    function clock(ms) {
        const seconds = Math.max(0, Math.floor(ms / 1000))
        const minutes = Math.floor(seconds / 60)
        const rest = seconds % 60
        return minutes + ":" + (rest < 10 ? "0" : "") + rest
    }

    MediaPlayer {
        id: player
        source: PreviewFiles.fileUrl(root.url)
        videoOutput: output
        audioOutput: AudioOutput {}
        // Paused, not stopped: the pipeline is ready and the first frame is on screen.
        onMediaStatusChanged: if (mediaStatus === MediaPlayer.LoadedMedia
                                      && playbackState === MediaPlayer.StoppedState)
                                  pause()
    }

    // Escape leaves full screen (the sheet does not close on it meanwhile).
    Shortcut {
        sequence: "Esc"
        enabled: root.fullScreen
        onActivated: root.fullScreen = false
    }

    Component.onDestruction: {
        player.pause()
        player.videoOutput = null
        if (fullScreen)
            fullScreen = false
    }

    // The video, in the sheet or, full screen, over the window's pop-ups (the sheet among them).
    Item {
        id: stage
        parent: root.fullScreen && root.overlay ? root.overlay : root
        anchors.fill: parent
        z: root.fullScreen ? 1000 : 0

        Rectangle {
            anchors.fill: parent
            color: "black"
            visible: root.fullScreen
        }

        VideoOutput {
            id: output
            objectName: "mediaOutput"
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
        }

        // The first frame, decoded on its own, until the player draws pictures of its own: a
        // paused player shows none while its video surface is still being set up.
        Image {
            objectName: "mediaPoster"
            anchors.fill: parent
            visible: output.sourceRect.width <= 0 && player.position === 0
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            sourceSize: Qt.size(Math.max(1, Math.ceil(width)), Math.max(1, Math.ceil(height)))
            source: PreviewFiles.posterUrl(root.url)
        }

        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            onClicked: root.toggle()
            onDoubleClicked: root.fullScreen = !root.fullScreen
        }

        // The floating control bar.
        Rectangle {
            objectName: "mediaControls"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            width: Math.min(parent.width - 32, 560)
            height: 44
            radius: 12
            color: Qt.rgba(0.08, 0.08, 0.08, 0.82)
            border.width: 1
            border.color: Theme.hairline(0.12)
            opacity: hover.containsMouse || !root.playing || bar.hovered ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }

            HoverHandler { id: bar }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 12

                PlainButton {
                    objectName: "mediaPlayButton"
                    symbol: root.playing ? "pause.fill" : "play.fill"
                    onClicked: root.toggle()
                }
                ThemeSlider {
                    objectName: "mediaSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: Math.max(player.duration, 1)
                    value: player.position
                    enabled: player.seekable
                    onMoved: player.setPosition(Math.round(value))
                }
                Text {
                    text: root.clock(player.position) + " / " + root.clock(player.duration)
                    color: Theme.text
                    font.pixelSize: 11
                    font.family: "monospace"
                }
                PlainButton {
                    objectName: "mediaFullScreenButton"
                    symbol: root.fullScreen ? "arrow.down.right.and.arrow.up.left"
                                            : "arrow.up.left.and.arrow.down.right"
                    onClicked: root.fullScreen = !root.fullScreen
                }
            }
        }
    }

}
