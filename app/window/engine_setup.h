#pragma once

// Prepares a QML engine for the program's QML: the compiled-in modules Qivo.Theme,
// Qivo.Cleaner, Qivo.Converter and Qivo.App, and the theme's image providers. The program and
// the QML tests both call it before loading anything.

class QQmlEngine;

namespace qivo {

void setUpEngine(QQmlEngine& engine);

// Where the window's QML is compiled in.
inline constexpr const char* mainWindowUrl = "qrc:/qt/qml/Qivo/App/MainWindow.qml";

}  // namespace qivo
