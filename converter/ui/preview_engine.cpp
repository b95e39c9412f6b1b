#include "converter/ui/preview_engine.h"

#include <QQmlEngine>

#include "converter/engine/result_session.h"
#include "platform/qt/local_network_factory.h"
#include "platform/qt/preview_images.h"

namespace qivo {

void preparePreviewEngine(QQmlEngine& engine) {
    engine.addImageProvider(QLatin1String(platform::DecodedImageProvider::name),
                            new platform::DecodedImageProvider);
    // The engine does not own its factory; one for the whole process outlives every engine.
    static platform::LocalNetworkFactory factory(ResultSession::defaultBase());
    engine.setNetworkAccessManagerFactory(&factory);
}

}  // namespace qivo
