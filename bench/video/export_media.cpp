// export_media <input> <target> <mp4|mov|m4a>: runs the media exporter once.

#include <cstdio>
#include <exception>

#include "platform/media.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: export_media <input> <target> <mp4|mov|m4a>\n");
        return 2;
    }
    try {
        // The fourth argument is passed as empty braces.
        qivo::platform::media().exportMedia(argv[1], argv[2], argv[3], {});
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
