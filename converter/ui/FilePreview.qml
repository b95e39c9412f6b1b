// FilePreview: any result that is neither video nor audio, drawn as what it is: a picture
// fitted into the view (never enlarged), the largest entry of an icon, a PDF's pages, a text
// document's pages (rendered to PDF once, with a spinner meanwhile), the start of a text file,
// an HTML page on white paper, or, for anything else or a file that is gone, its icon, name and
// a sentence that it cannot be previewed.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Pdf
import Qivo.Theme
import Qivo.Converter

Item {
    id: root
    objectName: "filePreview"

    // The result to show (a path).
    property string url

    readonly property string kind: PreviewFiles.kindOf(url)
    // The viewer's own item, for tests: the Image, the PDF view, the text or the HTML page.
    readonly property Item content: shown.item ? shown.item.content || null : null

    Loader {
        id: shown
        anchors.fill: parent
        sourceComponent: {
            switch (root.kind) {
            case "image":
            case "icon":
            case "decoded":
                return pictureView
            case "pdf":
                return pdfView
            case "document":
                return documentView
            case "text":
                return textView
            case "html":
                return htmlView
            }
            return unknownView
        }
    }

    Component {
        id: pictureView
        Item {
            id: pictureBox
            readonly property Item content: picture
            // Asked for no larger than the view, and no larger than the picture itself (Qt
            // would enlarge a small one to the size asked for). The providers never enlarge.
            readonly property size natural: PreviewFiles.imageSize(root.url)
            readonly property real ratio: Screen.devicePixelRatio
            function fitted(width, height) {
                if (natural.width <= 0 || natural.height <= 0)
                    return Qt.size(width, height)
                const factor = Math.min(1, width / natural.width, height / natural.height)
                return Qt.size(Math.max(1, Math.round(natural.width * factor)),
                               Math.max(1, Math.round(natural.height * factor)))
            }
            Image {
                id: picture
                objectName: "previewImage"
                anchors.centerIn: parent
                width: Math.min(parent.width, implicitWidth)
                height: Math.min(parent.height, implicitHeight)
                asynchronous: true
                autoTransform: true
                cache: false
                fillMode: Image.PreserveAspectFit
                sourceSize: pictureBox.fitted(Math.max(1, Math.ceil(root.width * pictureBox.ratio)),
                                              Math.max(1, Math.ceil(root.height * pictureBox.ratio)))
                source: PreviewFiles.imageUrl(root.url)
            }
            Spinner {
                anchors.centerIn: parent
                running: picture.status === Image.Loading
            }
            Loader {
                anchors.fill: parent
                active: picture.status === Image.Error
                sourceComponent: Unpreviewable {
                    url: root.url
                }
            }
        }
    }

    Component {
        id: pdfView
        PdfPages {
            readonly property Item content: this
            file: root.url
        }
    }

    Component {
        id: documentView
        Item {
            readonly property Item content: pages.item
            PreviewCopyLoader {
                id: rendering
                file: root.url
            }
            ColumnLayout {
                anchors.centerIn: parent
                visible: rendering.busy
                spacing: Theme.spaceRow
                Spinner {
                    objectName: "documentSpinner"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 28
                    implicitHeight: 28
                    running: rendering.busy
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Preparing the preview…")
                    color: Theme.muted
                    font.pixelSize: Theme.fontBody
                }
            }
            Loader {
                objectName: "documentFailure"
                anchors.fill: parent
                active: rendering.error !== ""
                sourceComponent: Unpreviewable {
                    url: root.url
                    reason: rendering.error
                }
            }
            Loader {
                id: pages
                anchors.fill: parent
                active: rendering.source !== ""
                sourceComponent: PdfPages {
                    file: rendering.source
                }
            }
        }
    }

    Component {
        id: textView
        Item {
            id: textPage
            readonly property Item content: words
            readonly property var start: PreviewFiles.textStart(root.url)
            ColumnLayout {
                anchors.fill: parent
                spacing: Theme.spaceLabel
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentWidth: availableWidth
                    clip: true
                    TextArea {
                        id: words
                        objectName: "previewText"
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        text: textPage.start.text
                        color: Theme.text
                        selectionColor: Qt.rgba(0.72, 0.93, 0.0, 0.35)
                        selectedTextColor: Theme.text
                        font.family: "monospace"
                        font.pixelSize: Theme.fontBody
                        padding: 16
                        background: Rectangle {
                            color: Theme.hairline(0.03)
                            radius: 8
                            border.width: 1
                            border.color: Theme.hairline(0.08)
                        }
                    }
                }
                Text {
                    objectName: "textTruncated"
                    visible: textPage.start.truncated
                    text: qsTr("Only the first 256 kB of this file are shown.")
                    color: Theme.muted
                    font.pixelSize: Theme.fontNote
                }
            }
            Loader {
                anchors.fill: parent
                active: !textPage.start.readable
                sourceComponent: Unpreviewable {
                    url: root.url
                }
            }
        }
    }

    Component {
        id: htmlView
        ColumnLayout {
            readonly property Item content: page
            spacing: Theme.spaceLabel
            Flickable {
                id: paper
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: page.documentHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                HtmlPreview {
                    id: page
                    objectName: "previewHtml"
                    // Stays over the viewport and draws what is scrolled to.
                    parent: paper
                    width: paper.width
                    height: paper.height
                    file: root.url
                    contentY: paper.contentY
                }
            }
            Text {
                visible: page.truncated
                text: qsTr("Only the first 2 MB of this file are shown.")
                color: Theme.muted
                font.pixelSize: Theme.fontNote
            }
        }
    }

    Component {
        id: unknownView
        Unpreviewable {
            readonly property Item content: this
            url: root.url
        }
    }
}
