// Sheet: a modal card over the window, centred, for a whole task (a history list, a preview).
// Its content (default property) decides its size; give the content a fixed size or implicit
// size, e.g. `Sheet { ColumnLayout { width: 650; height: 480; ... } }` — the sheet adds no
// padding of its own. Escape or close() closes it; use onClosed to reset the flag that opened it.
import QtQuick
import Qivo.Theme

Modal {
    padding: 0
    radius: Theme.radiusCard
}
