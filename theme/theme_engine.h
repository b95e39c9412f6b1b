#pragma once

// What a QML engine needs before it loads any of the program's QML: the import path of the
// compiled-in modules and the image providers of the theme.

class QQmlEngine;

namespace qivo {

void prepareThemeEngine(QQmlEngine& engine);

}  // namespace qivo
