// MainWindow: the program's one window. The backdrop behind a column of the brand header above
// the edition's screen (CleanerView or ConverterView), 34 from the left and right edges and 20
// from the bottom. Default size 1200 × 880, at least 1080 × 800.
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
    width: 1200
    height: 880
    minimumWidth: 1080
    minimumHeight: 800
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
        anchors.leftMargin: 34
        anchors.rightMargin: 34
        anchors.bottomMargin: 20
        spacing: 0

        BrandHeader {
            objectName: "header"
            cleaner: window.cleaner
            Layout.fillWidth: true
        }

        Loader {
            objectName: "screen"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: window.cleaner ? cleanerScreen : converterScreen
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
