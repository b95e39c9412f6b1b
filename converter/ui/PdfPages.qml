// PdfPages: every page of a PDF, scrolled through top to bottom, each page fitted to the view's
// width on its own. (Qt's multi-page view makes every row as wide as the widest page at the
// scale of the first, so beside a much larger page a small one sits far outside the view.)
// A PDF that cannot be opened says so in a sentence.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Pdf
import Qivo.Theme
import Qivo.Converter

Item {
    id: root
    objectName: "pdfPages"
    clip: true

    // The PDF to show (a path), given when the viewer is made.
    property string file

    readonly property alias document: document
    readonly property alias view: view
    // Whether the document opened; known once the viewer is complete (it opens at once).
    property bool opened: false
    property bool failed: false
    // Whether the first page is drawn.
    property bool ready: false

    // Pages are drawn at the size shown, but never with a side longer than this: a page many
    // times taller than wide, fitted to the width, would otherwise need a picture larger than
    // the graphics card takes (and is then shown a little soft instead of not at all).
    readonly property int longestSide: 8192
    readonly property real margin: Theme.spaceLabel
    readonly property real pageWidth: Math.max(1, view.width - 2 * margin)

    PdfDocument {
        id: document
        source: PreviewFiles.fileUrl(root.file)
    }

    ListView {
        id: view
        anchors.fill: parent
        visible: root.opened
        model: root.opened ? document.pageCount : 0
        spacing: Theme.spaceLine
        boundsBehavior: Flickable.StopAtBounds
        // Pages just out of view are drawn ahead, so scrolling finds them ready.
        cacheBuffer: Math.max(0, height)
        ScrollBar.vertical: ThemeScrollBar {
            needed: view.contentHeight > view.height + 0.5
        }

        delegate: Item {
            id: page
            objectName: "pdfPage"
            required property int index
            readonly property alias image: image
            // The page's size in points as shown (rotation applied).
            readonly property size points: document.pagePointSize(index)
            readonly property bool drawn: image.status === Image.Ready && image.implicitWidth > 0
            onDrawnChanged: {
                if (index === 0 && drawn)
                    root.ready = true
            }

            width: ListView.view.width
            height: root.pageWidth * points.height / Math.max(1, points.width)

            Rectangle {
                id: paper
                x: root.margin
                width: root.pageWidth
                height: page.height
                color: "white"

                PdfPageImage {
                    id: image
                    anchors.fill: parent
                    document: root.document
                    currentFrame: page.index
                    asynchronous: true
                    fillMode: Image.Stretch
                    sourceSize: {
                        const ratio = Screen.devicePixelRatio
                        const shrink = Math.min(1, root.longestSide / (paper.width * ratio),
                                                root.longestSide / (paper.height * ratio))
                        return Qt.size(Math.max(1, Math.round(paper.width * ratio * shrink)),
                                       Math.max(1, Math.round(paper.height * ratio * shrink)))
                    }
                }
            }
        }
    }

    // The document's status changes reach no binding here (they come from the document's
    // extension object), but a local file is opened before the viewer completes.
    Component.onCompleted: {
        root.opened = document.status === PdfDocument.Ready && document.pageCount > 0
        root.failed = !root.opened
    }

    Loader {
        anchors.fill: parent
        active: root.failed
        sourceComponent: Unpreviewable {
            url: root.file
            reason: qsTr("This PDF cannot be drawn. It may be damaged, empty or locked with a password.")
        }
    }
}
