// ThemeList: the list view of the screens. Use as a ListView.
// Its current-row marker moves at once instead of gliding at 400 px a second: rows that stream
// in above the current one push it far down a long list, and a gliding marker kept the still
// window drawing for minutes after a scan.
// Keyboard: a list whose rows hold controls is one stop of the Tab order (set
// `activeFocusOnTab: count > 0`; the rows' controls take no focus of their own, so the order
// never depends on which rows happen to be made). While it has the keyboard, Up and Down, Page
// Up, Page Down, Home and End move the current row, Left and Right move between the current
// row's controls, and Space, Return or Enter works the one that has the focus ring, as a click
// would. A row lists its controls in `actions`, in reading order (hidden or disabled ones are
// passed over), and lets each draw the ring while it is `currentAction`:
//   delegate: Item { readonly property var actions: [check, reveal]
//                    ThemeCheckBox { id: check; focusPolicy: Qt.NoFocus
//                                    ringShown: ListView.view.currentAction === check } … }
import QtQuick

ListView {
    id: list
    // Which of the current row's controls the keys work.
    property int part: 0
    // The current row's controls that can be worked now.
    readonly property var currentActions: currentItem && currentItem.actions
                                          ? currentItem.actions.filter(action => action && action.visible && action.enabled)
                                          : []
    // The control with the focus ring, while the list has the keyboard.
    readonly property Item currentAction: activeFocus && currentActions.length > 0
                                          ? currentActions[Math.min(part, currentActions.length - 1)]
                                          : null

    function moveTo(index) {
        if (count > 0)
            currentIndex = Math.max(0, Math.min(count - 1, index))
    }

    // A page: the rows that fit in the view, counted by the current one.
    function pageRows() {
        return currentItem && currentItem.height > 0 ? Math.max(1, Math.floor(height / currentItem.height)) : 1
    }

    boundsBehavior: Flickable.StopAtBounds
    highlightMoveDuration: 0
    highlightMoveVelocity: -1
    highlightResizeDuration: 0
    highlightResizeVelocity: -1
    Accessible.role: Accessible.List

    // Coming back to the list starts at a row in view, not at one scrolled far away.
    onActiveFocusChanged: {
        if (!activeFocus || count === 0)
            return
        const first = indexAt(contentX + 1, contentY + 1)
        const inView = currentItem && currentItem.y + currentItem.height > contentY
                       && currentItem.y < contentY + height
        if (!inView)
            moveTo(first >= 0 ? first : 0)
    }

    Keys.onPressed: event => {
        switch (event.key) {
        case Qt.Key_Left:
            part = Math.max(0, Math.min(part, currentActions.length - 1) - 1)
            break
        case Qt.Key_Right:
            part = Math.max(0, Math.min(part + 1, currentActions.length - 1))
            break
        case Qt.Key_Space:
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (!currentAction || event.isAutoRepeat)
                return
            currentAction.trigger()
            break
        case Qt.Key_Home:
            moveTo(0)
            break
        case Qt.Key_End:
            moveTo(count - 1)
            break
        case Qt.Key_PageUp:
            moveTo(currentIndex - pageRows())
            break
        case Qt.Key_PageDown:
            moveTo(currentIndex + pageRows())
            break
        default:
            return
        }
        event.accepted = true
    }
}
