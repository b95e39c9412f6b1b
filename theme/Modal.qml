// Modal: what alerts and sheets share: a card centred over the window, which is dimmed behind
// it (black at 0.55) and takes no input until the card closes; Escape closes it. The keyboard
// goes back to the control that had it before (with its focus ring, if it showed one).
// Properties (besides Popup's): fill (the card's colour), radius (its corners).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Qivo.Theme

Popup {
    id: modal
    property color fill: Qt.rgba(0.1, 0.096, 0.096, 1)
    property real radius: Theme.radiusCard
    // The control that had the keyboard when the card opened, and whether it showed its ring.
    property Item returnFocusTo: null
    property bool returnRing: false

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape

    onAboutToShow: {
        const window = parent ? parent.Window : null
        returnFocusTo = window ? window.activeFocusItem : null
        returnRing = returnFocusTo !== null && returnFocusTo.visualFocus === true
    }
    onClosed: {
        const item = returnFocusTo
        returnFocusTo = null
        if (item && item.visible && item.enabled)
            item.forceActiveFocus(returnRing ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.55)
    }

    background: Rectangle {
        color: modal.fill
        radius: modal.radius
        antialiasing: true
        border.width: 1
        border.color: Theme.hairline(0.13)
    }
}
