#include "platform/linux/linux_media.h"

extern "C" __attribute__((visibility("default"))) qivo::platform::Media* qivo_media_create() {
    // Holds no state of its own: nothing to tear down, and it may serve until the process ends.
    static qivo::platform::LinuxMedia media;
    return &media;
}
