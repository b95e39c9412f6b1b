// MediaPreview: a video result in a player with a floating control bar (play/pause, position,
// time, full screen). It shows the first frame and never starts by itself; when the viewer goes
// away the player stops with it. A file the player cannot open shows why instead of controls.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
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
    readonly property bool playing: player.playing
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
        if (player.playing)
            player.pause()
        else
            player.play()
    }

    function clock(seconds) {
        const whole = Math.max(0, Math.floor(seconds))
        const minutes = Math.floor(whole / 60)
        const rest = whole % 60
        return minutes + ":" + (rest < 10 ? "0" : "") + rest
    }

    PreviewPlayer {
        id: player
        pictures: true
        source: root.url
    }

    // Escape leaves full screen (the sheet does not close on it meanwhile).
    Shortcut {
        sequence: "Esc"
        enabled: root.fullScreen
        onActivated: root.fullScreen = false
    }

    Component.onDestruction: if (fullScreen) fullScreen = false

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

        PreviewPicture {
            id: output
            objectName: "mediaOutput"
            anchors.fill: parent
            player: player
        }

        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            enabled: player.ready
            onClicked: root.toggle()
            onDoubleClicked: root.fullScreen = !root.fullScreen
        }

        Loader {
            objectName: "mediaFailure"
            anchors.fill: parent
            active: player.failure !== ""
            sourceComponent: Unpreviewable {
                url: root.url
                reason: player.failure
            }
        }

        // The floating control bar, once the file is open.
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
            visible: player.ready
            opacity: hover.containsMouse || !root.playing || bar.hovered ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }

            HoverHandler { id: bar }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: Theme.spaceRow

                PlainButton {
                    objectName: "mediaPlayButton"
                    symbol: root.playing ? "pause.fill" : "play.fill"
                    Accessible.name: root.playing ? qsTr("Pause") : qsTr("Play")
                    Accessible.role: Accessible.Button
                    onClicked: root.toggle()
                }
                ThemeSlider {
                    objectName: "mediaSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: Math.max(player.duration, 0.01)
                    value: player.position
                    Accessible.name: qsTr("Position")
                    Accessible.role: Accessible.Slider
                    onMoved: player.seek(value)
                }
                Text {
                    objectName: "mediaTime"
                    text: root.clock(player.position) + " / " + root.clock(player.duration)
                    color: Theme.text
                    font.pixelSize: Theme.fontNote
                    font.family: "monospace"
                }
                PlainButton {
                    objectName: "mediaFullScreenButton"
                    symbol: root.fullScreen ? "arrow.down.right.and.arrow.up.left"
                                            : "arrow.up.left.and.arrow.down.right"
                    Accessible.name: root.fullScreen ? qsTr("Leave full screen") : qsTr("Full screen")
                    Accessible.role: Accessible.Button
                    onClicked: root.fullScreen = !root.fullScreen
                }
            }
        }
    }
}
