// PdfPages: every page of a PDF, fitted to the view's width, scrolled through top to bottom.
import QtQuick
import QtQuick.Pdf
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
    readonly property bool ready: opened && view.currentPageRenderingStatus === Image.Ready

    PdfDocument {
        id: document
        source: PreviewFiles.fileUrl(root.file)
    }

    PdfMultiPageView {
        id: view
        anchors.fill: parent
        visible: root.opened
        document: document
    }

    // The document's status changes reach no binding here (they come from the document's
    // extension object), but a local file is opened before the viewer completes.
    Component.onCompleted: {
        root.opened = document.status === PdfDocument.Ready && document.pageCount > 0
        root.failed = !root.opened
        fit()
    }
    onWidthChanged: fit()

    // Fitted to the width of the view.
    function fit() {
        if (root.opened && view.width > 0)
            view.scaleToWidth(view.width, view.height)
    }

    Loader {
        anchors.fill: parent
        active: root.failed
        sourceComponent: Unpreviewable {
            url: root.file
        }
    }
}
