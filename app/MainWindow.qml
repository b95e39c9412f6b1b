// MainWindow: the program's one window. The backdrop behind a column of the brand header above
// the edition's screen (CleanerView or ConverterView), 34 from the left and right edges and 20
// from the bottom. Default size 1200 × 880, at least 1080 × 800, where the screen has room; on
// a smaller screen (1366 × 768, 1280 × 720) the window starts at, and may shrink to, the room
// the screen has, and the edition's screen scrolls when it is shorter than its least height.
// Properties: cleaner (the edition, set by the program before the window is made).
// Leaving: Ctrl+Q closes the window, which passes through the program's close decision; never
// end the program with Qt.quit() from QML.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Cleaner
import Qivo.Converter

ApplicationWindow {
    id: window
    property bool cleaner: false

    objectName: "main"
    title: cleaner ? qsTr("QIVO Cleaner") : qsTr("QIVO Converter")
    // The room the screen gives a window: its available size, less a title bar.
    readonly property int roomWidth: Math.min(Screen.width, Screen.desktopAvailableWidth)
    readonly property int roomHeight: Math.min(Screen.height, Screen.desktopAvailableHeight) - 48

    width: Math.min(1200, roomWidth)
    height: Math.min(880, roomHeight)
    minimumWidth: Math.min(1080, roomWidth)
    minimumHeight: Math.min(800, roomHeight)
    color: Theme.base

    palette.window: Theme.base
    palette.windowText: Theme.text
    palette.text: Theme.text
    palette.base: Theme.panel
    palette.button: Theme.panel
    palette.buttonText: Theme.text
    palette.highlight: Theme.lime
    palette.highlightedText: "black"
    palette.placeholderText: Theme.muted
    palette.toolTipBase: Theme.panel
    palette.toolTipText: Theme.text

    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    Backdrop {
        objectName: "backdrop"
        anchors.fill: parent
    }

    ColumnLayout {
        objectName: "column"
        anchors.fill: parent
        anchors.leftMargin: Theme.windowSide
        anchors.rightMargin: Theme.windowSide
        anchors.bottomMargin: Theme.windowBottom
        spacing: 0

        BrandHeader {
            objectName: "header"
            cleaner: window.cleaner
            Layout.fillWidth: true
        }

        // The screen fills the rest; below its least height it scrolls instead of being cut.
        Flickable {
            id: scroller
            objectName: "screenScroller"
            readonly property real screenHeight: Math.max(height, screen.item ? screen.item.minimumHeight : 0)
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: screenHeight
            clip: contentHeight > height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ThemeScrollBar {
                needed: scroller.contentHeight > scroller.height + 0.5
            }

            Loader {
                id: screen
                objectName: "screen"
                width: scroller.width
                height: scroller.screenHeight
                sourceComponent: window.cleaner ? cleanerScreen : converterScreen
            }
        }
    }

    Component {
        id: cleanerScreen
        CleanerView {}
    }
    Component {
        id: converterScreen
        ConverterView {}
    }
}
