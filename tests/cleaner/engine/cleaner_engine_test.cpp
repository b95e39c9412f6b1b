/*
 * Checks CleanerEngine's fixed table of ten known cleanup locations, where its temporary-files row
 * points, when that row is dropped, how home and project roots are made canonical, and how a
 * folder's children are listed. Each test builds its own engine over a home and, where needed,
 * sets HOME, TMPDIR or XDG_DATA_HOME around it. The temporary row comes from TMPDIR only for the
 * signed-in user's home and is read again on each call to roots(), so one engine can be checked
 * before and after TMPDIR changes.
 */
#include "cleaner/engine/cleaner_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/helpers.h"
#include "platform/system.h"
#include "tests/platform/scoped_variable.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::TempFolder;

// HOME is used as it stands, so the temporary row is present only if TMPDIR does not fall on the
// home, above it or in its Trash; otherwise the size check fails.
TEST(CleanerEngine, HasTheTenKnownLocationsInOrder) {
    CleanerEngine engine(std::getenv("HOME"));
    // Row 6's path is worked out (below); every other field is fixed.
    const std::vector<KnownRoot> expected = {
        {"Library/Caches", "App caches",
         "Rebuildable cache. Close its app before moving it to Trash.", false},
        {"Library/Logs", "Logs", "Diagnostic logs. Keep these if you are investigating a problem.",
         false},
        {"Library/Developer/Xcode/DerivedData", "Developer caches",
         "Generated Xcode build files. The next build will take longer.", false},
        {"Library/Developer/Xcode/Archives", "Build archives",
         "Xcode release archives. May be needed for symbolication or distribution.", true},
        {".npm/_cacache", "Developer caches",
         "Downloaded npm package cache. Packages may need downloading again.", false},
        {"", "Temporary files", "Old temporary files for this user. Review before moving to Trash.",
         true},
        {".gradle/caches", "Developer caches",
         "Gradle download and build caches. Builds may need to download files again.", false},
        {".cache", "Hidden caches",
         "Known user cache location. Review each folder before selecting.", true},
        {".codex/cache", "AI caches", "Codex cache only. Conversations and settings are excluded.",
         true},
        {".claude/cache", "AI caches",
         "Claude cache only. Conversations and settings are excluded.", true},
    };
    // Rows are compared field by field and in order, so inserting or reordering a table entry
    // breaks this test.
    const auto rows = engine.roots();
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Index 5 depends on the machine's TMPDIR and is skipped for path only; ownItemsOnly must
        // be true there and false for the other nine rows.
        if (i != 5) {
            EXPECT_EQ(rows[i].path, expected[i].path) << i;
        }
        EXPECT_EQ(rows[i].category, expected[i].category) << i;
        EXPECT_EQ(rows[i].reason, expected[i].reason) << i;
        EXPECT_EQ(rows[i].caution, expected[i].caution) << i;
        EXPECT_EQ(rows[i].ownItemsOnly, i == 5) << i;
    }
}

TEST(CleanerEngine, TemporaryRowFollowsTheHomeBeingScanned) {
    // The signed-in user's own home (HOME, given through a link): the canonical TMPDIR.
    TempFolder place;
    // The engine is given HOME through a link; the expected canonical TMPDIR shows it still treats
    // that path as the signed-in user's home.
    fs::create_directory_symlink(std::getenv("HOME"), place / "home-link");
    // TMPDIR is restored by hand below rather than through ScopedVariable, so a failing
    // expectation before that line leaves it changed.
    const std::string savedTmp = std::getenv("TMPDIR");
    fs::create_directories(place / "real-tmp");
    // TMPDIR points at a link, so the expected canonical(real-tmp) shows the link is resolved
    // before the row is built.
    fs::create_directory_symlink(place / "real-tmp", place / "tmp-link");
    setenv("TMPDIR", (place / "tmp-link").c_str(), 1);
    CleanerEngine own(place / "home-link");
    EXPECT_EQ(own.roots()[5].path, fs::canonical(place / "real-tmp").native());
    // Read on every access: a changed TMPDIR shows at once.
    setenv("TMPDIR", savedTmp.c_str(), 1);
    EXPECT_EQ(own.roots()[5].path, fs::canonical(savedTmp).native());

    // Any other home: its own ".temporary", not made canonical.
    fs::create_directories(place / "other");
    // other is unrelated to HOME and holds no .temporary folder; the row is still built by joining
    // .temporary onto the canonical home.
    CleanerEngine other(place / "other");
    EXPECT_EQ(other.roots()[5].path, (fs::canonical(place / "other") / ".temporary").native());
}

// With TMPDIR at the home, at "/", above the home or inside the Trash, the user's own folders
// (or what they threw away) would be offered as temporary files.
TEST(CleanerEngine, TemporaryRowIsLeftOutWhereItWouldReachTheHomeOrTheTrash) {
    TempFolder place;
    // root is canonical so every expected path compares equal to what the engine stores after
    // resolving links.
    const fs::path root = fs::canonical(place.path());
    const fs::path home = root / "user";
    // Gives each region content: a letter inside the home, a discarded file inside the Trash, and
    // scratch data under the one usable temporary folder.
    test::writeFile(home / "Documents/letter.txt", std::string(5000, 'l'));
    test::writeFile(home / ".local/share/Trash/files/thrown/data", std::string(5000, 't'));
    test::writeFile(root / "tmp/scratch/data", std::string(5000, 's'));
    fs::create_directory_symlink(home, root / "home-link");
    // Ages everything under root by two days (counted in seconds) before any engine is built.
    test::ageTree(root, 2 * 86400);
    // HOME and XDG_DATA_HOME make home the signed-in user's home with its Trash under
    // .local/share, which is what lets the Trash case be recognised.
    test::ScopedVariable homeVariable("HOME", home.native());
    test::ScopedVariable data("XDG_DATA_HOME", (home / ".local/share").native());

    struct Case {
        fs::path temporary;
        fs::path probe;  // a child of the temporary folder
        bool usable;
    };
    // Only a separate tmp folder is usable; the home itself, with a trailing slash, through a
    // link, its parent, "/" and the Trash files folder must all be refused. For "/" the probe is
    // the first folder below "/" on root's path, since root.begin() is "/" itself.
    const std::vector<Case> cases = {
        {root / "tmp", root / "tmp/scratch", true},
        {home, home / "Documents", false},
        {home.native() + "/", home / "Documents", false},
        {root / "home-link", home / "Documents", false},
        {root, home, false},
        {"/", fs::path("/") / *std::next(root.begin()), false},
        {home / ".local/share/Trash/files", home / ".local/share/Trash/files/thrown", false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh engine, and ScopedVariable restores TMPDIR when the loop body
        // ends.
        test::ScopedVariable temporary("TMPDIR", c.temporary.native());
        CleanerEngine engine(home);
        const auto rows = engine.roots();
        const bool listed = std::any_of(rows.begin(), rows.end(), [](const KnownRoot& row) {
            return row.category == "Temporary files";
        });
        EXPECT_EQ(listed, c.usable) << c.temporary;
        // Refusal drops the row outright, leaving nine rows rather than an empty tenth.
        EXPECT_EQ(rows.size(), c.usable ? 10u : 9u) << c.temporary;
        // allowed() must agree with roots(): a child of a refused temporary folder is refused too.
        EXPECT_EQ(engine.allowed(c.probe), c.usable) << c.temporary;
        if (c.temporary == "/")
            continue;  // a scan of the whole machine proves nothing more
        std::vector<std::string> offered;
        for (const auto& f : engine.scan({}, {}, false).items) {
            if (f.category() == "Temporary files")
                offered.push_back(f.url().native());
        }
        // In the usable case exactly tmp/scratch, the only child of tmp, is offered; in every
        // refused case nothing is.
        EXPECT_EQ(offered, c.usable ? std::vector<std::string>{c.probe.native()}
                                    : std::vector<std::string>{})
            << c.temporary;
    }
}

TEST(CleanerEngine, StoresCanonicalHomeAndProjectRootsInOrder) {
    TempFolder place;
    fs::create_directories(place / "real-home");
    fs::create_directories(place / "projects/b");
    fs::create_directories(place / "projects/a");
    fs::create_directory_symlink(place / "real-home", place / "home-link");
    fs::create_directory_symlink(place / "projects/a", place / "a-link");
    CleanerEngine engine(place / "home-link",
                         {place / "projects/b", place / "a-link", place / "missing/../gone"});
    EXPECT_EQ(engine.home(), fs::canonical(place / "real-home"));
    ASSERT_EQ(engine.projectRoots().size(), 3u);
    EXPECT_EQ(engine.projectRoots()[0], fs::canonical(place / "projects/b"));
    EXPECT_EQ(engine.projectRoots()[1], fs::canonical(place / "projects/a"));
    EXPECT_EQ(engine.projectRoots()[2], place / "gone");
    // An engine built without callbacks still has a cancelled() that reports false and a
    // progress() that accepts text.
    EXPECT_FALSE(engine.cancelled()());
    engine.progress()("nothing happens");
}

TEST(CleanerEngine, DirectChildrenIncludeHiddenEntriesAndFailOnAFile) {
    TempFolder place;
    test::writeFile(place / "d/.hidden", "");
    test::writeFile(place / "d/visible", "");
    fs::create_directories(place / "d/.folder");
    CleanerEngine engine(place.path());
    // directChildren lists one level, hidden names included; its order is not promised, hence the
    // sort.
    auto children = engine.directChildren(place / "d");
    std::sort(children.begin(), children.end());
    EXPECT_EQ(children, (std::vector<fs::path>{place / "d/.folder", place / "d/.hidden",
                                               place / "d/visible"}));
    // A regular file and a missing path both throw PlatformError rather than returning an empty
    // list.
    EXPECT_THROW(engine.directChildren(place / "d/visible"), platform::PlatformError);
    EXPECT_THROW(engine.directChildren(place / "none"), platform::PlatformError);
}
