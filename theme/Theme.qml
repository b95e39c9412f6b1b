// Theme: the shared colours, type sizes, spacing and corner radii of the dark look, and the
// focus ring, as one singleton. Use: `import Qivo.Theme` then `color: Theme.lime`,
// `font.pixelSize: Theme.fontBody`, `spacing: Theme.spaceStack`, `radius: Theme.radiusCard`.
//
// Colours
//   lime    accent: primary button fill, highlights, symbols (0.72, 0.93, 0.0)
//   muted   secondary text (0.62, 0.62, 0.59)
//   panel   card fill (0.087, 0.083, 0.083)
//   base    the window's background (0.047, 0.043, 0.043)
//   orange  warnings ("REVIEW CAREFULLY", a preview that failed)
//   text    the default text colour (white)
//   destructive  the text of a destructive alert button
//   hairline(opacity)  white at that opacity, for dividers and borders
//   focusRing  the ring a control draws while it has the keyboard (FocusRing), focusRingWidth
//              wide, focusRingGap outside the control's shape
// Type sizes (pixels), by what they set.
// Spacing: the gaps of the screens' stacks and rows, and the window's and cards' margins.
// Radii: the corners of each kind of shape.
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

    readonly property color focusRing: lime
    readonly property int focusRingWidth: 2
    readonly property int focusRingGap: 2

    readonly property int fontTag: 8             // "REVIEW CAREFULLY", "APP RUNNING"
    readonly property int fontEyebrow: 9         // spaced capitals: taglines, "CONVERT TO"
    readonly property int fontCaption: 10        // counts, locations, the info line
    readonly property int fontNote: 11           // status lines, notes under controls, tips
    readonly property int fontBody: 12           // controls, body text
    readonly property int fontLead: 13           // lead texts, names, the primary button
    readonly property int fontAlertTitle: 15
    readonly property int fontCardTitle: 16      // "You stay in control", an empty list's title
    readonly property int fontTitle: 20          // a group's name, "Drop something in."
    readonly property int fontCardHeading: 21    // "Make it yours."
    readonly property int fontSheetTitle: 22     // a sheet's title, an audio file's name
    readonly property int fontFigure: 24         // the reclaimable total
    readonly property int fontHeading: 40        // a workspace's heading
    readonly property int fontHeadline: 45       // the Cleaner's headline
    readonly property int fontHeadlineLarge: 49  // the Converter's headline

    readonly property int windowSide: 34         // the window's content from its left and right
    readonly property int windowBottom: 20
    readonly property int spaceScreen: 22        // between a screen's rows; a card's padding
    readonly property int spaceCards: 20         // between cards side by side
    readonly property int spaceStack: 18         // between the children of a card
    readonly property int spaceGrid: 14          // between group cards; the findings card's rows
    readonly property int spaceRow: 12           // between the controls of a row
    readonly property int spaceTight: 10         // between a headline's lines; alert parts
    readonly property int spaceLabel: 8          // between a symbol and its text
    readonly property int spaceLine: 6           // between the lines of one item

    readonly property int radiusCard: 16         // cards and sheets
    readonly property int radiusGroupCard: 15
    readonly property int radiusAlert: 14
    readonly property int radiusAccent: 9        // the primary button, pop-up menus
    readonly property int radiusOutline: 8       // the secondary button
    readonly property int radiusField: 7         // pickers
    readonly property int radiusTip: 6           // tool tips
    readonly property int radiusEntry: 5         // a menu's entries
    readonly property int radiusBox: 4           // check boxes

    function hairline(opacity) {
        return Qt.rgba(1, 1, 1, opacity)
    }
}
