#include <cstdlib>

#include "platform/system.h"

namespace qivo::platform {

void settleEnvironment() {
    // libvips records where it is installed in VIPSHOME the first time it starts, from whatever
    // thread first converts or previews a picture. Adding a variable moves the environment's
    // table, and glibc frees the old one under any thread reading it at that moment (a child
    // being started, a folder looked up). Set beforehand, it is only read. Debian's libvips is
    // installed under /usr, which is also what it would find by itself; a value the user set
    // stays.
    setenv("VIPSHOME", "/usr", 0);
}

}  // namespace qivo::platform
