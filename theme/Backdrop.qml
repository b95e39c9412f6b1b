// Backdrop: the window's background, filling its parent. Back to front: the base colour; the
// "hero" artwork scaled to fill at opacity 0.12 (left out when it is missing or does not load);
// a radial lime glow at opacity 0.055 from the top-right corner, radius 700.
// Properties: hero (url of the artwork; defaults to the installed hero image, "" for none).
import QtQuick
import Qivo.Theme

Rectangle {
    id: root
    property url hero: Artwork.hero

    color: Theme.base
    clip: true
    // Drawn into one texture when it changes and shown as a single quad: the artwork and the
    // glow are still, and without a graphics processor every frame paid for both layers over the
    // whole window.
    layer.enabled: true

    Image {
        objectName: "hero"
        anchors.fill: parent
        source: root.hero
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        smooth: true
        clip: true
        opacity: 0.12
        visible: status === Image.Ready
    }

    // The glow: lime at 0.055 in the top-right corner fading to clear at 700.
    Canvas {
        id: glow
        objectName: "glow"
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            const gradient = context.createRadialGradient(width, 0, 0, width, 0, 700)
            gradient.addColorStop(0, Qt.rgba(Theme.lime.r, Theme.lime.g, Theme.lime.b, 0.055))
            gradient.addColorStop(1, Qt.rgba(Theme.lime.r, Theme.lime.g, Theme.lime.b, 0))
            context.fillStyle = gradient
            context.fillRect(Math.max(0, width - 700), 0, Math.min(width, 700), Math.min(height, 700))
        }
    }
}
