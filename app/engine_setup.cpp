#include "app/engine_setup.h"

#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>

#include "converter/ui/file_icon_provider.h"
#include "converter/ui/preview_engine.h"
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

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, bool cleaner) {
    setUpEngine(engine);
    engine.setInitialProperties({{QStringLiteral("cleaner"), cleaner}});
    engine.load(QUrl(QString::fromLatin1(mainWindowUrl)));
    return engine.rootObjects().isEmpty()
               ? nullptr
               : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
}

}  // namespace qivo
