// Theme: the shared colours and a few sizes of the dark look, as one singleton.
//   lime    accent: primary button fill, highlights, symbols (0.72, 0.93, 0.0)
//   muted   secondary text (0.62, 0.62, 0.59)
//   panel   card fill (0.087, 0.083, 0.083)
//   base    the window's background (0.047, 0.043, 0.043)
//   orange  warnings ("REVIEW CAREFULLY", a preview that failed)
//   text    the default text colour (white)
//   destructive  the text of a destructive alert button
//   hairline(opacity)  white at that opacity, for dividers and borders
// Use: `import Qivo.Theme` then `color: Theme.lime`.
pragma Singleton
import QtQuick

QtObject {
    readonly property color lime: Qt.rgba(0.72, 0.93, 0.0, 1)
    readonly property color muted: Qt.rgba(0.62, 0.62, 0.59, 1)
    readonly property color panel: Qt.rgba(0.087, 0.083, 0.083, 1)
    readonly property color base: Qt.rgba(0.047, 0.043, 0.043, 1)
    readonly property color orange: Qt.rgba(1.0, 0.624, 0.039, 1)
    readonly property color text: "white"
    readonly property color destructive: Qt.rgba(1.0, 0.271, 0.227, 1)

    function hairline(opacity) {
        return Qt.rgba(1, 1, 1, opacity)
    }
}
