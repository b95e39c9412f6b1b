// The program's way to the media code: the module beside the helper tools (libqivo-media.so),
// loaded on the first call and never before, so that starting the program maps none of the
// libraries the media code brings with it. The helper tools, the worker and the tests link the
// code instead (media_linked.cpp).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/media.h"
#include "platform/tools.h"

namespace qivo::platform {

namespace {

[[noreturn]] void fail(const std::string& what) {
    // A program without its module is a broken installation; nothing sensible can go on.
    std::fprintf(stderr, "qivo: %s\n", what.c_str());
    std::abort();
}

Media* load() {
    std::string path;
    try {
        path = toolPath("libqivo-media.so");
    } catch (const std::exception& error) {
        fail(error.what());
    }
    // RTLD_LOCAL: the module's libraries serve the module alone.
    void* const module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        fail("cannot load " + path + ": " + dlerror());
    void* const factory = dlsym(module, "qivo_media_create");
    if (!factory)
        fail(path + " lacks qivo_media_create");
    Media* const made = reinterpret_cast<decltype(&qivo_media_create)>(factory)();
    if (!made)
        fail(path + " made no media interface");
    return made;
}

}  // namespace

Media& media() {
    static Media* const loaded = load();
    return *loaded;
}

}  // namespace qivo::platform
