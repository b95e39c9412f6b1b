#include "theme/theme_engine.h"

#include <QQmlEngine>

#include "theme/artwork.h"
#include "theme/symbol_provider.h"

namespace qivo {

void prepareThemeEngine(QQmlEngine& engine) {
    // The modules are compiled into the program below this resource folder.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolProvider);
    engine.addImageProvider(QStringLiteral("artwork"), new ArtworkProvider);
}

}  // namespace qivo
