// BrandHeader: the strip above each screen. A row (16 apart, centred vertically): the "logo"
// artwork 96 × 26 (left out when missing), a 1 × 18 divider, the edition name, a spacer, a lime
// dot and the tagline; 22 above and below; a hairline along the bottom.
// Properties: cleaner (which edition's name to show), logo (url; defaults to the installed
// logo, "" for none). Takes the full width offered.
import QtQuick
import QtQuick.Layouts
import Qivo.Theme

Item {
    id: root
    property bool cleaner: false
    property url logo: Artwork.logo

    implicitHeight: row.implicitHeight + 2 * Theme.spaceScreen
    implicitWidth: row.implicitWidth

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        Image {
            objectName: "logo"
            source: root.logo
            fillMode: Image.PreserveAspectFit
            smooth: true
            // Made at the size it is shown, rather than mipmapped on the graphics side: a
            // software renderer spends a good part of the window's first frame building mipmaps.
            sourceSize: Qt.size(96, 26)
            Layout.preferredWidth: 96
            Layout.preferredHeight: 26
            visible: status === Image.Ready
        }
        Rectangle {
            objectName: "divider"
            color: Theme.hairline(0.16)
            Layout.preferredWidth: 1
            Layout.preferredHeight: 18
        }
        Text {
            objectName: "edition"
            text: root.cleaner ? qsTr("CLEANER") : qsTr("CONVERTER")
            color: Theme.muted
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Medium
            font.letterSpacing: 2
        }
        Item {
            Layout.fillWidth: true
        }
        Rectangle {
            objectName: "dot"
            color: Theme.lime
            radius: 2.5
            Layout.preferredWidth: 5
            Layout.preferredHeight: 5
        }
        Text {
            objectName: "tagline"
            text: qsTr("ON YOUR MAC. ONLY.")
            color: Theme.muted
            font.pixelSize: Theme.fontEyebrow
            font.letterSpacing: 1.5
        }
    }

    Rectangle {
        objectName: "hairline"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.hairline(0.1)
    }
}
