// ThemeScroll: a vertical scroll area for content that may be taller than the room it gets (a
// card on a small screen). Put one item in it: it gets the area's width, and the area's
// implicit size is the item's, so whatever holds it keeps its drawn size wherever there is
// room. A thin scroll bar shows only while the content does not fit: beside the area, in the
// padding of the card that holds it, or over its right edge (barInMargin: false). A control
// inside that takes the keyboard is scrolled into view.
//   ThemeScroll { ColumnLayout { … } }
// Properties: scrolls (the content does not fit), contentY (how far it is scrolled),
// keepInView (an item brought wholly into view whenever it shows and the content changes
// height, e.g. a button that appears while a task runs).
import QtQuick
import QtQuick.Controls.Basic
import Qivo.Theme

Item {
    id: area
    // The one item it holds.
    default property Item body
    property bool barInMargin: true
    property Item keepInView: null
    readonly property bool scrolls: flick.contentHeight > height + 0.5
    property alias contentY: flick.contentY

    // Scrolls so that `item`, when it lies inside the area, is wholly in view.
    function reveal(item) {
        for (let ancestor = item; ancestor; ancestor = ancestor.parent) {
            if (ancestor !== flick.contentItem)
                continue
            const place = item.mapToItem(flick.contentItem, 0, 0, item.width, item.height)
            const margin = Theme.spaceLabel
            let y = flick.contentY
            if (place.y - margin < y)
                y = place.y - margin
            else if (place.y + place.height + margin > y + height)
                y = place.y + place.height + margin - height
            flick.contentY = Math.max(0, Math.min(y, flick.contentHeight - height))
            return
        }
    }

    onBodyChanged: {
        if (!body)
            return
        body.parent = flick.contentItem
        body.width = Qt.binding(() => flick.width)
    }

    implicitWidth: body ? body.implicitWidth : 0
    implicitHeight: body ? body.implicitHeight : 0

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: area.body ? area.body.height : 0
        clip: area.scrolls
        interactive: area.scrolls
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: bar
        onContentHeightChanged: area.keepShown()
    }

    function keepShown() {
        if (scrolls && keepInView && keepInView.visible)
            reveal(keepInView)
    }

    // The item may be placed only after the content has grown to make room for it.
    Connections {
        target: area.keepInView
        function onYChanged() {
            area.keepShown()
        }
    }

    ThemeScrollBar {
        id: bar
        x: area.barInMargin ? area.width + (Theme.spaceScreen - width) / 2 : area.width - width
        y: 0
        height: area.height
        needed: area.scrolls
    }

    Connections {
        target: area.Window
        function onActiveFocusItemChanged() {
            if (area.scrolls && area.Window.activeFocusItem)
                area.reveal(area.Window.activeFocusItem)
        }
    }
}
