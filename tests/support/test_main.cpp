#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {
std::filesystem::path g_root;
}

namespace qivo::test {
const std::filesystem::path& testRoot() {
    return g_root;
}
}  // namespace qivo::test

// Every test binary runs with a private HOME, XDG folders and TMPDIR.
int main(int argc, char** argv) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/qivo-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return 2;
    chmod(pattern.c_str(), 0755);
    g_root = pattern;
    for (const char* folder : {"home", "tmp", "home/.local/share", "home/.config", "home/.cache",
                               "home/.local/state", "runtime"}) {
        std::filesystem::create_directories(g_root / folder);
        chmod((g_root / folder).c_str(), 0755);
    }
    chmod((g_root / "runtime").c_str(), 0700);
    setenv("HOME", (g_root / "home").c_str(), 1);
    setenv("TMPDIR", (g_root / "tmp").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_root / "home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root / "home/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_root / "home/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (g_root / "home/.local/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_root / "runtime").c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return rc;
}
