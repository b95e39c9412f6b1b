#pragma once

// The file choosers and the models' alerts are Widgets: give them the window's dark look.

class QApplication;

namespace qivo {

void applyDarkWidgetPalette(QApplication& application);

}  // namespace qivo
