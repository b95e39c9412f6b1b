// ResultPreview: the sheet in which results are looked at before they are saved. A picker of
// the files to preview (its choice is the model's `preview`), "Save all results", "Done", the
// viewer for the chosen file and a reminder that previews are temporary. Dismissing the sheet
// in any way empties `preview`; the results stay. Each file gets a fresh viewer: choosing
// another one tears the old one down (audio stopped, video paused).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

Sheet {
    id: sheet
    objectName: "previewSheet"

    required property ConverterModel model

    // The viewer now shown, for tests.
    readonly property Item viewer: viewerLoader.item

    // A full-screen video takes Escape for itself.
    closePolicy: viewer && viewer.fullScreen ? Popup.NoAutoClose : Popup.CloseOnEscape

    // Open exactly while the model has a file to preview.
    Component.onCompleted: if (model.preview !== "") open()
    Connections {
        target: sheet.model
        function onPreviewChanged() {
            if (sheet.model.preview !== "")
                sheet.open()
            else
                sheet.close()
        }
    }
    onClosed: if (sheet.model.preview !== "") sheet.model.preview = ""

    // The viewer that shows `file`, by its extension.
    function viewerSource(file) {
        switch (PreviewFiles.viewerFor(file)) {
        case "media":
            return "MediaPreview.qml"
        case "audio":
            return "AudioPreview.qml"
        }
        return "FilePreview.qml"
    }

    Item {
        // At least 850 × 650, growing with the window.
        readonly property Item window: sheet.parent
        // On a screen too small for that, as large as the window allows.
        implicitWidth: Math.min(Math.max(850, Math.min(window ? window.width - 80 : 850, 1200)),
                                window ? window.width - 16 : 850)
        implicitHeight: Math.min(Math.max(650, Math.min(window ? window.height - 80 : 650, 900)),
                                 window ? window.height - 16 : 650)

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spaceTight

                ThemePicker {
                    id: picker
                    objectName: "previewPicker"
                    Accessible.name: qsTr("Preview")
                    // Each result by its file name, shortened in the middle when long, and
                    // the folder of its input: results of the same name come from different
                    // files.
                    entryLabel: file => PreviewFiles.fileName(file)
                    entryElide: Text.ElideMiddle
                    entryDetail: file => sheet.model.inputFolder(file)
                    displayDetail: sheet.model.inputFolder(sheet.model.preview)
                    Layout.preferredWidth: 380
                    Layout.maximumWidth: 380
                    model: sheet.model.previewFiles
                    displayText: PreviewFiles.fileName(sheet.model.preview)
                    currentIndex: sheet.model.previewFiles.indexOf(sheet.model.preview)
                    onActivated: (index) => sheet.model.preview = sheet.model.previewFiles[index]
                }
                Item {
                    Layout.fillWidth: true
                }
                OutlineButton {
                    objectName: "saveAllButton"
                    text: qsTr("Save all results")
                    enabled: sheet.model.hasUnsaved && !sheet.model.busy
                    onClicked: sheet.model.saveAll()
                }
                OutlineButton {
                    objectName: "previewDoneButton"
                    text: qsTr("Done")
                    onClicked: sheet.model.preview = ""
                }
            }

            Loader {
                id: viewerLoader
                objectName: "previewViewer"
                Layout.fillWidth: true
                Layout.fillHeight: true
                focus: true

                // A new viewer for every file, never one reused for the next.
                property string file: sheet.model.preview
                onFileChanged: show()
                Component.onCompleted: show()
                function show() {
                    source = ""
                    if (file !== "")
                        setSource(sheet.viewerSource(file), {"url": file})
                }
            }

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Temporary preview · Save a copy to keep it")
                color: Theme.muted
                font.pixelSize: Theme.fontNote
            }
        }
    }
}
