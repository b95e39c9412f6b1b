#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/private_root.h"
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
    try {
        g_root = qivo::test::makePrivateRoot();
    } catch (const std::exception&) {
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return rc;
}
