// Symbol: one of the product's symbol names ("trash", "arrow.up.right", "waveform",
// "play.fill", …) drawn as a glyph in a colour. Names ending in ".fill" draw the shape filled.
// Properties: name, color (default white), size (the glyph's square side, default 16),
// weight ("ultralight", "thin", "light", "regular", "medium", "semibold", "bold"; default
// "regular": the stroke width of the glyph). An unknown name draws nothing.
import QtQuick

Image {
    id: root
    property string name: ""
    property color color: "white"
    property real size: 16
    property string weight: "regular"

    width: size
    height: size
    sourceSize.width: Math.ceil(size)
    sourceSize.height: Math.ceil(size)
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: name.length > 0
            ? "image://symbol/" + encodeURIComponent(name) + "?color="
              + encodeURIComponent(root.color.toString()) + "&weight=" + weight
            : ""
}
