#pragma once

// Brings the program's window to the front when another start asked for it, with the token the
// launcher gave that start, so the desktop lets the window take the focus.

#include <QString>

class QWindow;

namespace qivo {

void bringToFront(QWindow* window, const QString& activationToken);

}  // namespace qivo
