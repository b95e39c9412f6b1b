#pragma once

// Prepares a QML engine for the program's QML: the compiled-in modules Qivo.Theme,
// Qivo.Cleaner, Qivo.Converter and Qivo.App, and the theme's image providers. The program and
// the QML tests both call it before loading anything.

class QQmlApplicationEngine;
class QQmlEngine;
class QQuickWindow;

namespace qivo {

void setUpEngine(QQmlEngine& engine);

// Chooses how Qt Quick draws, before any window: on a machine without a graphics processor,
// Qt Quick's own software renderer (true); elsewhere OpenGL, as Qt would choose (false). A
// renderer the user names in the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is kept.
bool chooseRenderer();

// Where the window's QML is compiled in.
inline constexpr const char* mainWindowUrl = "qrc:/qt/qml/Qivo/App/MainWindow.qml";

// Sets up `engine` and loads the window of one edition into it, not yet shown; nothing when the
// QML could not be loaded.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, bool cleaner);

}  // namespace qivo
