#include <cstdio>

#include "app/helpers.h"

// The window arrives with the screens; until then the program says so plainly.
int main() {
    const char* edition = qivo::isCleaner() ? "QIVO Cleaner" : "QIVO Converter";
    std::fprintf(stderr,
                 "%s: the window is not built yet. The engines are available to the tests "
                 "(scripts/test).\n",
                 edition);
    return 1;
}
