#include "tests/support/private_root.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/system.h"

namespace qivo::test {

// Creates a unique folder under TMPDIR, or under /tmp when TMPDIR is unset or not absolute. It
// then builds home, XDG and runtime folders inside it and points the matching environment
// variables at them before calling platform::settleEnvironment.
std::filesystem::path makePrivateRoot() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/qivo-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern becomes the created folder's path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("The private test folder could not be made.");
    // mkdtemp creates the folder with mode 0700; it is widened to 0755 here.
    chmod(pattern.c_str(), 0755);
    const std::filesystem::path root = pattern;
    for (const char* folder : {"home", "tmp", "home/.local/share", "home/.config", "home/.cache",
                               "home/.local/state", "runtime"}) {
        std::filesystem::create_directories(root / folder);
        chmod((root / folder).c_str(), 0755);
    }
    // The XDG runtime folder must be private to its user, so it goes back to 0700 after the loop
    // set it to 0755.
    chmod((root / "runtime").c_str(), 0700);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "home/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "home/.local/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    // Called only after every variable is set, so it sees the private folders.
    platform::settleEnvironment();
    return root;
}

}  // namespace qivo::test
