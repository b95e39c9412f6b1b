// Unpreviewable: what the file viewer shows for a file it cannot draw, or one that is gone:
// the file's icon, its name and one short sentence (the reason, when there is one).
import QtQuick
import QtQuick.Layouts
import Qivo.Theme
import Qivo.Converter

Item {
    id: root
    objectName: "unpreviewable"

    property string url
    property string reason: ""

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width, 480)
        spacing: Theme.spaceRow

        Image {
            Layout.alignment: Qt.AlignHCenter
            sourceSize: Qt.size(64, 64)
            source: "image://fileicon/" + encodeURIComponent(root.url)
        }
        Text {
            Layout.fillWidth: true
            text: PreviewFiles.fileName(root.url)
            color: Theme.text
            font.pixelSize: Theme.fontAlertTitle
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideMiddle
        }
        Text {
            objectName: "unpreviewableText"
            Layout.fillWidth: true
            text: root.reason !== "" ? root.reason : qsTr("This file cannot be previewed.")
            color: root.reason !== "" ? Theme.orange : Theme.muted
            font.pixelSize: Theme.fontBody
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
