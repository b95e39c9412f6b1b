// ThemeList: the list view of the screens. Its current-row marker moves at once instead of
// gliding at 400 px a second: rows that stream in above the current one push it far down a long
// list, and a gliding marker kept the still window drawing for minutes after a scan.
// Use as a ListView.
import QtQuick

ListView {
    boundsBehavior: Flickable.StopAtBounds
    highlightMoveDuration: 0
    highlightMoveVelocity: -1
    highlightResizeDuration: 0
    highlightResizeVelocity: -1
}
