import QtQuick
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

// The preview sheet, open while the model holds a file to preview. Dismissing it empties the
// model's preview; the results stay. (A stand-in until the result previews arrive.)
Sheet {
    id: sheet
    objectName: "previewSheet"

    required property ConverterModel model

    // Escape closes the sheet; the model then lets go of the preview too.
    onClosed: if (model.preview !== "") model.preview = ""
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

    ColumnLayout {
        width: 850
        height: 650
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            Text {
                Layout.fillWidth: true
                text: sheet.model.preview.substring(sheet.model.preview.lastIndexOf("/") + 1)
                font.pixelSize: 13
                color: Theme.text
                elide: Text.ElideMiddle
            }
            OutlineButton {
                objectName: "previewDoneButton"
                text: qsTr("Done")
                onClicked: sheet.model.preview = ""
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 24
            text: qsTr("Temporary preview · Save a copy to keep it")
            font.pixelSize: 11
            color: Theme.muted
        }
    }
}
