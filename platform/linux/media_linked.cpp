// The media code linked into the executable: the helper tools, the worker and the tests, which
// convert or test media anyway, reach it without a module to load (see media_module.cpp for the
// program's way).
#include "platform/media.h"

namespace qivo::platform {

Media& media() {
    static Media* const linked = qivo_media_create();
    return *linked;
}

}  // namespace qivo::platform
