import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

// The left card of the workspace: what to convert to, how, and the button that starts it.
Surface {
    id: card

    required property ConverterModel model
    // The chosen group's entry of ConverterModel.groups.
    required property var group
    // Whether there is at least one input file.
    required property bool hasFiles

    readonly property bool busy: model.busy
    readonly property bool showsQuality: group.key === "images"
                                         || (group.key === "pdf" && model.format === "jpg")
    readonly property bool showsCombine: group.key === "pdf" && model.format === "pdf"

    // The least height the card needs: a little of its options above the pinned button.
    readonly property real minimumHeight: 80 + pinned.implicitHeight + column.spacing
                                          + topPadding + bottomPadding

    // Exactly 244 inside the padding, however long the texts are before they wrap.
    contentWidth: 244
    contentHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.spaceStack

        // The options scroll where the screen is short; the button that starts the conversion
        // stays in view below them.
        ThemeScroll {
            objectName: "optionsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 80

            ColumnLayout {
                spacing: Theme.spaceStack

                Text {
                    text: qsTr("Make it yours.")
                    font.pixelSize: Theme.fontCardHeading
                    color: Theme.text
                }
                OutlineButton {
                    objectName: "addFilesButton"
                    text: qsTr("Add files")
                    leadingSymbol: "plus"
                    enabled: !card.busy
                    onClicked: card.model.choose()
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Or drop files anywhere in this window. Add one file or an entire batch.")
                    font.pixelSize: Theme.fontBody
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.round(font.pixelSize * 1.2) + 4
                }
                Text {
                    text: qsTr("CONVERT TO")
                    font.pixelSize: Theme.fontEyebrow
                    font.letterSpacing: 1.6
                    color: Theme.muted
                }
                ThemePicker {
                    id: formats
                    objectName: "formatPicker"
                    Layout.fillWidth: true
                    Accessible.name: qsTr("Output")
                    // Each format shows in upper case and stands for itself.
                    model: card.group.outputs.map(format => ({ text: format.toUpperCase(), value: format }))
                    textRole: "text"
                    valueRole: "value"
                    currentIndex: card.group.outputs.indexOf(card.model.format)
                    enabled: !card.busy
                    onActivated: function (index) {
                        card.model.setFormat(card.group.outputs[index])
                        // The picker set its own index on the choice; it shows the model's format
                        // instead, which changes only once a question about unsaved results allows it.
                        currentIndex = Qt.binding(() => card.group.outputs.indexOf(card.model.format))
                    }
                }

                ColumnLayout {
                    objectName: "qualityBlock"
                    visible: card.showsQuality
                    Layout.fillWidth: true
                    spacing: Theme.spaceStack
                    Text {
                        objectName: "qualityText"
                        text: qsTr("Image quality · %1%").arg(Math.trunc(card.model.quality * 100))
                        font.pixelSize: Theme.fontBody
                        color: Theme.text
                    }
                    ThemeSlider {
                        objectName: "qualitySlider"
                        Accessible.name: qsTr("Image quality")
                        Layout.fillWidth: true
                        from: 0.3
                        to: 1.0
                        value: card.model.quality
                        enabled: !card.busy
                        onMoved: card.model.quality = value
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("JPEG and HEIC use this setting. PNG and TIFF remain lossless.")
                        font.pixelSize: Theme.fontNote
                        color: Theme.muted
                        wrapMode: Text.Wrap
                    }
                }

                ColumnLayout {
                    objectName: "combineBlock"
                    visible: card.showsCombine
                    Layout.fillWidth: true
                    spacing: Theme.spaceStack
                    ThemeCheckBox {
                        objectName: "combineBox"
                        text: qsTr("Combine into one PDF")
                        font.pixelSize: Theme.fontBody
                        checked: card.model.combine
                        enabled: !card.busy
                        onToggled: card.model.combine = checked
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Combined pages follow the file order. Use the arrows to arrange them.")
                        font.pixelSize: Theme.fontNote
                        color: Theme.muted
                        wrapMode: Text.Wrap
                    }
                }

                Text {
                    objectName: "imagesNote"
                    visible: card.group.key === "images"
                    Layout.fillWidth: true
                    text: qsTr("Animated inputs use the first frame. Images retain their proportions, up to 12,000 px. JPEG gets a white background.")
                    font.pixelSize: Theme.fontNote
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.round(font.pixelSize * 1.2) + 4
                }
                Text {
                    objectName: "documentsNote"
                    visible: card.group.key === "documents"
                    Layout.fillWidth: true
                    text: qsTr("Document formatting may change between formats. Preview your copy before sharing it.")
                    font.pixelSize: Theme.fontNote
                    color: Theme.muted
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.round(font.pixelSize * 1.2) + 4
                }
            }
        }

        ColumnLayout {
            id: pinned
            Layout.fillWidth: true
            spacing: Theme.spaceStack

            AccentButton {
                objectName: "convertButton"
                Layout.fillWidth: true
                text: card.busy ? qsTr("Working…") : qsTr("Convert & preview")
                symbol: "arrow.up.right"
                enabled: !card.busy && card.hasFiles
                onClicked: card.model.convert()
            }
            ThemeProgressBar {
                objectName: "progressBar"
                visible: card.busy
                Layout.fillWidth: true
                value: card.model.progress
            }
            Text {
                text: qsTr("No uploads. No account. No subscription.")
                font.pixelSize: Theme.fontCaption
                color: Theme.muted
            }
        }
    }
}
