#include "app/engine_setup.h"

#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>

#include "converter/ui/file_icon_provider.h"
#include "converter/ui/preview_engine.h"
#include "platform/system.h"
#include "theme/theme_engine.h"

// The modules are static libraries: their plugins are linked in and imported here.
Q_IMPORT_QML_PLUGIN(Qivo_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Qivo_CleanerPlugin)
Q_IMPORT_QML_PLUGIN(Qivo_ConverterPlugin)
Q_IMPORT_QML_PLUGIN(Qivo_AppPlugin)

namespace qivo {

void setUpEngine(QQmlEngine& engine) {
    prepareThemeEngine(engine);
    engine.addImageProvider(QStringLiteral("fileicon"), new FileIconProvider);
    preparePreviewEngine(engine);
}

bool chooseRenderer() {
    // Without a graphics processor, OpenGL is Mesa's rasterizer: it compiles every shader with
    // LLVM at start and redraws the whole window for each frame. The software renderer paints
    // only what changed, starts in half the time and holds about half the memory. It paints on
    // the main thread: its threaded render loop hangs when a window is closed (Qt 6.4).
    for (const char* named : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        if (qEnvironmentVariableIsSet(named))
            return false;
    if (platform::graphicsProcessorPresent())
        return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, bool cleaner) {
    setUpEngine(engine);
    engine.setInitialProperties({{QStringLiteral("cleaner"), cleaner}});
    engine.load(QUrl(QString::fromLatin1(mainWindowUrl)));
    return engine.rootObjects().isEmpty()
               ? nullptr
               : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
}

}  // namespace qivo
