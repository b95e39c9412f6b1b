/*
 * Tests the per-path rules of CleanerEngine: when a single path becomes a Finding (age, links,
 * canonical form, empty or sparse content, vendor names, running applications), and when allowed
 * accepts a path. Each test builds a tree in a TempFolder, dates it relative to a frozen clock,
 * then checks whether finding returns a value and what it holds, or what allowed answers. The
 * clock must be set before the first query, because every age is measured against it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cleaner/engine/cleaner_engine.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::TempFolder;

namespace {

// Ages are in seconds: day is 86400, and every modification time is set as fixedNow minus an age,
// so results never depend on the real time.
constexpr double fixedNow = 1800000000;
constexpr double day = 86400;

// An engine whose clock stands still at `fixedNow`.
CleanerEngine engineAt(const fs::path& home) {
    CleanerEngine engine(home);
    // The lambda returns fixedNow on every call, so the one-day limit is compared against a
    // constant.
    engine.setClock([] { return fixedNow; });
    return engine;
}

// The root and every entry below it get the same time; symlink_status keeps a link at the root
// from being walked as a folder.
void dateTree(const fs::path& root, double when) {
    if (fs::is_directory(fs::symlink_status(root))) {
        for (auto& entry : fs::recursive_directory_iterator(root))
            test::setModified(entry.path(), when);
    }
    test::setModified(root, when);
}

// Category, reason and caution are fixed here, so each call varies only the path and the running
// identifiers.
std::optional<Finding> findingFor(const CleanerEngine& engine, const fs::path& url,
                                  const CleanerEngine::Identifiers& running = {}) {
    return engine.finding(url, "Hidden caches", "Some reason.", true, running);
}

}  // namespace

// The cases pin the boundary: an age of exactly 86400 is refused and 86401 is accepted, both for
// the item and for a file three levels down. A deep age of -100 dates the file 100 seconds after
// fixedNow, which is refused as well.
TEST(Finding, OfferedOnlyWhenTheItemAndEverythingInsideIsOlderThanADay) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    const auto engine = engineAt(home);
    test::writeFile(home / "item/deep/er/file", std::string(5000, 'x'));

    struct Case {
        double itemAge;
        double deepAge;
        bool offered;
    };
    const std::vector<Case> cases = {
        {day, 2 * day, false},     // the item itself exactly a day old
        {day + 1, 2 * day, true},  // one second older
        {2 * day, day, false},     // a file deep inside exactly a day old
        {2 * day, day + 1, true},  // one second older
        {2 * day, -100, false},    // a file dated in the future
    };
    // Each case first re-dates the whole tree to two days old, so times set by an earlier case
    // cannot leak into this one.
    for (const auto& c : cases) {
        dateTree(home / "item", fixedNow - 2 * day);
        test::setModified(home / "item/deep/er/file", fixedNow - c.deepAge);
        test::setModified(home / "item", fixedNow - c.itemAge);
        EXPECT_EQ(findingFor(engine, home / "item").has_value(), c.offered)
            << c.itemAge << " " << c.deepAge;
    }

    // A recently changed item is refused before its tree is walked (the walk polls the stop).
    int polls = 0;
    // The third constructor argument is the stop poll. This one never stops but counts its calls,
    // so polls staying 0 shows the tree was never walked.
    CleanerEngine counting(home, {}, [&] {
        ++polls;
        return false;
    });
    counting.setClock([] { return fixedNow; });
    dateTree(home / "item", fixedNow - 2 * day);
    test::setModified(home / "item", fixedNow - day);
    EXPECT_FALSE(findingFor(counting, home / "item"));
    EXPECT_EQ(polls, 0);
    test::setModified(home / "item", fixedNow - day - 1);
    EXPECT_TRUE(findingFor(counting, home / "item"));
    EXPECT_GT(polls, 0);

    // The finding carries what was read and measured.
    dateTree(home / "item", fixedNow - 3 * day);
    // Caution is false here, unlike findingFor, so the test can check that the flag is carried
    // through unchanged.
    auto made = engine.finding(home / "item", "Logs", "Why.", false, {});
    ASSERT_TRUE(made);
    auto inspection = engine.inspect(home / "item");
    struct stat st;
    // lstat reports the inode of the item itself; following a link would report its target
    // instead.
    lstat((home / "item").c_str(), &st);
    EXPECT_EQ(made->url(), home / "item");
    EXPECT_EQ(made->category(), "Logs");
    EXPECT_EQ(made->reason(), "Why.");
    EXPECT_FALSE(made->caution());
    EXPECT_EQ(made->size(), inspection->bytes);
    EXPECT_EQ(made->signature(), inspection->signature);
    EXPECT_EQ(made->modified(), fixedNow - 3 * day);
    EXPECT_EQ(made->inode(), static_cast<std::uint64_t>(st.st_ino));
    EXPECT_FALSE(made->blocked());
}

// The plain path real/cache is offered. The same data reached through a file link, through a
// linked folder, through "..", or through "." is refused, as is a tree holding only folders, a
// file with a length but no data, and a path that does not exist.
TEST(Finding, LinksNonCanonicalPathsEmptyAndSparseItemsAreNeverOffered) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    const auto engine = engineAt(home);
    test::writeFile(home / "real/cache/file", "data");
    fs::create_symlink(home / "real/cache", home / "link-to-cache");
    fs::create_directory_symlink(home / "real", home / "linked-folder");
    fs::create_directories(home / "only-folders/a/b");
    fs::create_directories(home / "sparse");
    // A file with a length but no blocks.
    test::writeFile(home / "sparse/hole", "");
    // 50 << 20 is 52428800 bytes of length with nothing written, so on file systems that keep
    // holes the file takes no blocks.
    ASSERT_EQ(truncate((home / "sparse/hole").c_str(), 50 << 20), 0);
    dateTree(home, fixedNow - 2 * day);

    EXPECT_TRUE(findingFor(engine, home / "real/cache"));  // the control
    for (const fs::path& url :
         {home / "link-to-cache", home / "linked-folder/cache", home / "real/../real/cache",
          home / "real/./cache", home / "only-folders", home / "sparse", home / "missing"}) {
        EXPECT_FALSE(findingFor(engine, url)) << url;
    }
}

// Blocked findings are still offered. The cases separate refusal by vendor or Google rules from
// blocking by a running identifier.
TEST(Finding, VendorGoogleAndRunningApplicationRules) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    const auto engine = engineAt(home);
    for (const char* item :
         {"com.apple.Safari", "x/com.apple.dock/cache", "Com.Apple.music", "x/com.applet", "Google",
          "GOOGLE", "googles", "org.example.editor/cache", "Slack", "plain"}) {
        test::writeFile(home / item / "file", "data");
    }
    dateTree(home, fixedNow - 2 * day);

    struct Case {
        std::string item;
        CleanerEngine::Identifiers running;
        bool offered;
        bool blocked;
    };
    const std::vector<Case> cases = {
        // The vendor prefix, case-sensitive, in any component.
        {"com.apple.Safari", {}, false, false},
        {"x/com.apple.dock/cache", {}, false, false},
        {"Com.Apple.music", {}, true, false},
        {"x/com.applet", {}, true, false},
        // "google" in any case while a com.google. application runs.
        {"Google", {"com.google.Chrome"}, false, false},
        {"GOOGLE", {"COM.Google.drive"}, false, false},
        {"Google", {"org.mozilla.firefox"}, true, false},
        {"googles", {"com.google.Chrome"}, true, false},
        // Blocked: the path contains an identifier, the name contains one, or one contains
        // the name; an empty identifier contains nothing.
        {"org.example.editor/cache", {"Org.Example.Editor"}, true, true},
        {"Slack", {"com.slack.SLACK"}, true, true},
        {"plain", {"plain"}, true, true},
        {"plain", {"lain"}, true, true},
        {"plain", {"", "com.other"}, true, false},
    };
    for (const auto& c : cases) {
        auto made = findingFor(engine, home / c.item, c.running);
        // ASSERT ends the test at the first mismatch in presence; blocked is checked only when a
        // finding exists.
        ASSERT_EQ(made.has_value(), c.offered) << c.item;
        if (made) {
            EXPECT_EQ(made->blocked(), c.blocked) << c.item;
        }
    }
}

// A path is accepted only as a direct child of a known place, written without "..", ".", a doubled
// slash, or a link in its path.
TEST(Allowed, OnlyDirectChildrenOfTheKnownPlacesInCanonicalForm) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    test::writeFile(home / "projects/web/package.json", "{}");
    fs::create_directories(home / "projects/web/.next/cache");
    fs::create_directories(home / "Library/Caches/app/sub");
    fs::create_directory_symlink(home / "Library", home / "lib-link");
    // A snap at revision 12 in the home, 13 on the system.
    fs::create_directories(home / "snap/firefox/12");
    fs::create_directory_symlink("12", home / "snap/firefox/current");
    // The second argument lists project roots; this is what makes projects/web/.next/cache a known
    // place.
    CleanerEngine engine(home, {home / "projects"});
    // Only firefox has an installed revision, "13". Every other name gets nullopt, which is why
    // snap/gone/3 is refused.
    engine.setInstalledSnapRevision([](const std::string& name) {
        return name == "firefox" ? std::optional<std::string>("13") : std::nullopt;
    });

    const std::vector<std::pair<std::string, bool>> cases = {
        {"Library/Caches/app", true},
        {"Library/Caches/app/sub", false},
        {"Library/Caches", false},
        {"Library/Logs/old.log", true},
        {".cache/thumbnails", true},
        {".temporary/scratch", true},  // row 6 of a home that is not the user's own
        {".npm/_cacache/index-v5", true},
        {".var/app/org.x.app/cache", true},
        {".var/app/org.x.app", true},  // a possible leftover
        {".var/app/org.x.app/cache/item", false},
        {".var/app/org.x.app/data", false},
        {".var/app/org.x.app/config/item", false},
        {".var/app", false},
        {".var/app/.hidden", false},
        {"snap/firefox", true},  // a possible leftover
        {"snap/firefox/common/.cache", true},
        {"snap/firefox/12/.cache", true},  // the revision in use
        {"snap/firefox/11/.cache", false},
        {"snap/firefox/11", true},  // an older revision's data
        {"snap/firefox/x2", true},
        {"snap/firefox/12", false},
        {"snap/firefox/13", false},  // the revision the system has
        {"snap/firefox/backup", false},
        {"snap/firefox/common", false},
        {"snap/firefox/current", false},
        {"snap/firefox/common/.cache/item", false},
        {"snap/firefox/12/.config", false},
        {"snap/gone/3", false},  // no revision installed to compare with
        {"snap/.hidden", false},
        {"snap", false},
        {"Library/Preferences/org.x.app.plist", true},
        {"Library/Application Support/org.x.app", true},
        {"Library/Application Support/org.x.app/data", false},
        {"projects/web/.next/cache", true},
        {"projects/web/.next", false},
        {"Documents/report.txt", false},
        {"lib-link/Caches/app", false},
        {"Library/Caches/../Caches/app", false},
        {"Library//Caches/app", false},
    };
    for (const auto& [relative, expected] : cases)
        EXPECT_EQ(engine.allowed(home.native() + "/" + relative), expected) << relative;
}
