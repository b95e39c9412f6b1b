/*
 * Checks the core helpers. It covers how the edition is picked from a program identifier, and that
 * the flag reads the same from every thread. It covers the Issue exception's message, domain and
 * code, and the decimal byte formatter at each unit boundary. It covers path canonicalisation with
 * and without an existing target. It checks that Uuid::random gives a forked child values
 * different from its parent's. The Canonical fixture gives each of its tests a fresh temporary
 * folder to build symlinks in.
 */
#include "core/helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include "core/uuid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;

// Only a case-sensitive "cleaner" at the very end selects the Cleaner. "qivo-Cleaner" fails on
// case, and "cleaner-x" fails because the word is not last. An empty identifier and an absent one
// both give the Converter.
TEST(Edition, ChosenBySuffixOfTheIdentifier) {
    struct Case {
        std::optional<std::string> identifier;
        bool cleaner;
    };
    const std::vector<Case> cases = {
        {"qivo-cleaner", true},
        {"cleaner", true},
        {"qivo-Cleaner", false},
        {"qivo", false},
        {"qivo-converter", false},
        {"cleaner-x", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editionIsCleaner(c.identifier), c.cleaner) << c.identifier.value_or("<none>");
    }
}

TEST(Edition, FlagIsTheSameFromEveryThread) {
    // The test binary's name does not end in "cleaner", so this process is the Converter.
    std::vector<int> seen(8, -1);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock. The -1 start value would
    // reveal a slot that no thread wrote.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = isCleaner(); });
    for (auto& t : threads)
        t.join();
    for (int value : seen)
        EXPECT_EQ(value, 0);
    EXPECT_EQ(programIdentifier().value_or(""), "core_tests");
}

TEST(Issue, CarriesTheMessageDomainAndCode) {
    Issue error = issue("Scan again before cleaning.");
    EXPECT_STREQ(error.what(), "Scan again before cleaning.");
    // domain and code are static, so they hold for every Issue, not just this one.
    EXPECT_STREQ(Issue::domain(), "QIVO");
    EXPECT_EQ(Issue::code(), 1);
    // Caught as a plain std::exception, the message must still come through what().
    try {
        throw issue("Close the related app.");
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "Close the related app.");
    }
}

// Below 1000 the exact count is shown, with "byte" only for exactly 1 (so -1 reads "-1 bytes"). kB
// and MB take one decimal, GB and above two. A value that would round to 1000 of a unit moves up
// one unit: 999,950 is 999.95 kB, which rounds to 1000.0, so it shows as 1.0 MB. 999,949 stays
// 999.9 kB. INT64_MAX, about 9.22 × 10^18, reaches EB.
TEST(Bytes, DecimalUnitsAtTheirBoundaries) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {1049, "1.0 kB"},
        {1050, "1.1 kB"},
        {999'949, "999.9 kB"},
        {999'950, "1.0 MB"},
        {12'345'678, "12.3 MB"},
        {999'950'000, "1.00 GB"},
        {1'234'567'890, "1.23 GB"},
        {999'995'000'000, "1.00 TB"},
        {-1500, "-1.5 kB"},
        {-1, "-1 bytes"},
        {INT64_MAX, "9.22 EB"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(bytes(count), text) << count;
}

class Canonical : public ::testing::Test {
protected:
    test::TempFolder root;
};

TEST_F(Canonical, ResolvesLinksDotsAndRepeatedSlashes) {
    fs::create_directories(root / "real/inner");
    fs::create_directory_symlink(root / "real", root / "link");
    const fs::path real = fs::canonical(root / "real/inner");
    EXPECT_EQ(qivo::canonical(root / "link/inner"), real);
    // The doubled slash, the "." and the ".." pair are removed as well as the link being resolved.
    EXPECT_EQ(qivo::canonical(fs::path(root.path().native() + "//link/./inner/../inner")), real);
}

TEST_F(Canonical, MissingPathIsOnlyNormalisedByText) {
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    // Nothing is resolved when the whole path does not exist: the link stays in place.
    EXPECT_EQ(qivo::canonical(root / "link/missing/../gone/./x"), root / "link/gone/x");
    // ".." removes the last component by text alone, so /no/such/place/.. gives /no/such.
    EXPECT_EQ(qivo::canonical("/no/such/place/.."), "/no/such");
}

TEST_F(Canonical, KeepsTheFolderMark) {
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    const std::string real = fs::canonical(root / "real").native();
    // A trailing slash on the input survives resolution of the link; without one, none is added.
    EXPECT_EQ(qivo::canonical(root.path().native() + "/link/").native(), real + "/");
    EXPECT_EQ(qivo::canonical(root.path().native() + "/link").native(), real);
    EXPECT_EQ(qivo::canonical("/no/such/dir/").native(), "/no/such/dir/");
    EXPECT_EQ(qivo::canonical("/").native(), "/");
}

TEST(Uuid, AForkedChildDoesNotRepeatItsParentsIdentities) {
    (void)Uuid::random();  // the parent's generator is seeded before the fork
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const Uuid child = Uuid::random();
        // _exit skips the test framework's exit handlers. A short write is reported through the
        // exit status, and the Uuid's raw bytes are sent as they are.
        _exit(write(fds[1], &child, sizeof child) == sizeof child ? 0 : 1);
    }
    const Uuid parent = Uuid::random();
    Uuid child;
    ASSERT_EQ(read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    // The child is reaped, but its exit status is not examined; the read above already required a
    // full Uuid.
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_NE(parent, child);
}
