/*
 * Drives CleanerEngine::scan from end to end over homes built in a TempFolder. The checks cover
 * the order of progress texts, which items each location yields and under which category, and that
 * every finding is also streamed. They also cover how unavailable locations are counted, Flatpak
 * and Snap cache and leftover handling, trash exclusion, other users' files, stopping, and the
 * ordering of results. observedEngine wires the progress and finding callbacks into an Observed
 * record, so each test can compare what was announced with the returned ScanReport. Environment
 * variables and lookup hooks are set before scan is called, because the engine reads them during
 * the scan.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cleaner/engine/cleaner_engine.h"
#include "platform/workspace.h"
#include "tests/platform/scoped_variable.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::TempFolder;

namespace {

// Passing this to ageTree ages every file past the one-day limit, so age never decides a case
// here.
constexpr double twoDays = 2 * 86400;

// Every file gets 3000 bytes, so items holding one file each have the same size, which the
// ordering tests rely on.
void makeItems(const fs::path& base, const std::vector<std::string>& files) {
    for (const auto& file : files)
        test::writeFile(base / file, std::string(3000, 'x'));
}

void chownTree(const fs::path& root, uid_t uid) {
    // Passing -1 as the group keeps the group unchanged, and lchown changes a link itself rather
    // than its target.
    lchown(root.c_str(), uid, static_cast<gid_t>(-1));
    if (fs::is_directory(fs::symlink_status(root))) {
        for (auto& entry : fs::recursive_directory_iterator(root))
            lchown(entry.path().c_str(), uid, static_cast<gid_t>(-1));
    }
}

// Everything a scan tells its caller.
struct Observed {
    // Progress texts, in the order the engine sent them.
    std::vector<std::string> texts;
    // Findings passed to the streaming callback as they were made.
    std::vector<Finding> streamed;
};

CleanerEngine observedEngine(
    const fs::path& home, Observed& seen,
    CleanerEngine::Cancelled cancelled = [] { return false; }) {
    // The arguments are the home, no project roots, the stop poll, the progress callback and the
    // finding callback. The callbacks capture seen by reference, so seen must outlive every scan
    // of this engine.
    CleanerEngine engine(
        home, {}, std::move(cancelled),
        [&](const std::string& text) { seen.texts.push_back(text); },
        [&](const Finding& finding) { seen.streamed.push_back(finding); });
    return engine;
}

std::map<std::string, std::string> categoriesByPath(const ScanReport& report,
                                                    const fs::path& home) {
    std::map<std::string, std::string> found;
    for (const auto& f : report.items)
        found[f.url().lexically_relative(home).native()] = f.category();
    return found;
}

// A home with one item in most places: "Library/Logs" is a file, ".npm/_cacache" is missing.
fs::path makeHome(const TempFolder& place) {
    const fs::path home = fs::canonical(place.path());
    // Under .var/app, org.x.app has a cache and a data folder, com.apple.mail and Com.Apple.other
    // differ only in vendor case, .hidden.app is hidden, and org.nocache has no cache folder at
    // all.
    makeItems(home, {"Library/Caches/app/data", ".cache/thumbnails/t1",
                     ".var/app/org.x.app/cache/fontconfig/data", ".var/app/org.x.app/data/keep",
                     ".var/app/com.apple.mail/cache/data", ".var/app/Com.Apple.other/cache/data",
                     ".var/app/.hidden.app/cache/data"});
    fs::create_directories(home / ".var/app/org.nocache/config");
    test::writeFile(home / "Library/Logs", "not a folder");
    test::ageTree(home, twoDays);
    return home;
}

}  // namespace

TEST(Scan, ProgressTextsFindingsAndUnavailableLocations) {
    TempFolder place;
    const fs::path home = makeHome(place);
    Observed seen;
    auto engine = observedEngine(home, seen);
    // The running identifier "org.thumbnails.viewer" contains "thumbnails", which is what blocks
    // that finding below.
    const auto report = engine.scan({}, {"org.thumbnails.viewer"}, false);

    // Each location announces itself with an ellipsis, and each item found adds a text with its
    // name. Several locations share a label, so "developer caches" and "ai caches" appear more
    // than once.
    const std::vector<std::string> knownLocations = {
        "Checking app caches\u2026",
        "Checking app caches: app",
        "Checking logs\u2026",
        "Checking developer caches\u2026",
        "Checking build archives\u2026",
        "Checking developer caches\u2026",
        "Checking temporary files\u2026",
        "Checking developer caches\u2026",
        "Checking hidden caches\u2026",
        "Checking hidden caches: thumbnails",
        "Checking ai caches\u2026",
        "Checking ai caches\u2026",
    };
    ASSERT_GE(seen.texts.size(), knownLocations.size());
    EXPECT_EQ(
        std::vector<std::string>(seen.texts.begin(), seen.texts.begin() + knownLocations.size()),
        knownLocations);
    // Sandboxed apps come in listing order; hidden and "com.apple." ones send nothing.
    std::vector<std::string> containers(seen.texts.begin() + knownLocations.size(),
                                        seen.texts.end());
    // Sorted because the sandboxed apps come in directory listing order, which the test does not
    // control.
    std::sort(containers.begin(), containers.end());
    EXPECT_EQ(containers, (std::vector<std::string>{
                              "Checking sandboxed app caches: Com.Apple.other",
                              "Checking sandboxed app caches: org.nocache",
                              "Checking sandboxed app caches: org.x.app",
                          }));

    EXPECT_EQ(report.skipped, 1);  // the row that is a file
    EXPECT_EQ(categoriesByPath(report, home),
              (std::map<std::string, std::string>{
                  {"Library/Caches/app", "App caches"},
                  {".cache/thumbnails", "Hidden caches"},
                  {".var/app/org.x.app/cache", "Sandboxed app caches"},
                  {".var/app/Com.Apple.other/cache", "Sandboxed app caches"},
              }));
    // Every finding was streamed, blocked ones too.
    ASSERT_EQ(seen.streamed.size(), report.items.size());
    for (const auto& f : report.items) {
        EXPECT_EQ(f.blocked(), f.url().filename() == "thumbnails") << f.url();
        EXPECT_TRUE(std::any_of(seen.streamed.begin(), seen.streamed.end(),
                                [&](const Finding& s) { return s.id() == f.id(); }));
    }

    // Without any Flatpak app nothing is unavailable.
    fs::remove_all(home / ".var");
    // With .var gone only the Logs file is counted, so a missing Flatpak folder adds nothing to
    // skipped.
    EXPECT_EQ(engine.scan({}, {}, false).skipped, 1);
}

// Sandboxed apps are Flatpak apps: the cache of each is offered, and with the leftover review
// the whole folder of an app installed nowhere (neither system-wide nor for the user).
TEST(Scan, FlatpakCachesAndLeftovers) {
    TempFolder place;
    const fs::path root = fs::canonical(place.path());
    const fs::path home = root / "home";
    makeItems(home, {".var/app/org.installed.Old/cache/fontconfig/data",
                     ".var/app/org.installed.Old/data/notes", ".var/app/org.running.App/cache/data",
                     ".var/app/org.gone.App/cache/data", ".var/app/org.gone.App/config/settings"});
    test::ageTree(home, twoDays);
    // A system installation and a user installation, each with one app deployed.
    fs::create_directories(root / "system/app/org.installed.Old/current/active");
    fs::create_directories(root / "user/app/org.running.App/x86_64/stable/active");
    fs::create_directories(root / "user/app/org.gone.App");  // no deployment left
    // Both variables hold only for the rest of this scope. applicationIDs reads them while they
    // point at the fake installations.
    test::ScopedVariable system("FLATPAK_SYSTEM_DIR", (root / "system").native());
    test::ScopedVariable user("FLATPAK_USER_DIR", (root / "user").native());
    const CleanerEngine::Identifiers installed = platform::applicationIDs();
    // An app whose id holds the word "cache" protects no other app's cache.
    const CleanerEngine::Identifiers running = {"org.running.App", "org.cachet.Viewer"};

    const std::map<std::string, std::string> caches = {
        {".var/app/org.installed.Old/cache", "Sandboxed app caches"},
        {".var/app/org.running.App/cache", "Sandboxed app caches"},
    };
    auto withGone = [&](const std::string& path, const std::string& category) {
        auto all = caches;
        all[path] = category;
        return all;
    };
    struct Case {
        bool orphanReview;
        CleanerEngine::Identifiers installed;  // empty: only the desktop's lookup knows them
        std::map<std::string, std::string> found;
    };
    // Without the review, the gone app's cache is offered as an ordinary cache. With the review,
    // its whole folder is offered as a leftover instead. The third case passes no identifiers and
    // expects the same result, so the engine's default lookup sees the fake installations by
    // itself.
    const std::vector<Case> cases = {
        {false, installed, withGone(".var/app/org.gone.App/cache", "Sandboxed app caches")},
        {true, installed, withGone(".var/app/org.gone.App", "Possible app leftovers")},
        {true, {}, withGone(".var/app/org.gone.App", "Possible app leftovers")},
    };
    for (const auto& c : cases) {
        Observed seen;
        const auto report = observedEngine(home, seen).scan(c.installed, running, c.orphanReview);
        EXPECT_EQ(categoriesByPath(report, home), c.found) << c.orphanReview;
        EXPECT_EQ(report.skipped, 0);
        for (const auto& f : report.items) {
            // Blocking follows the running identifier: only paths containing "org.running.App" are
            // blocked, never those of "org.cachet.Viewer".
            EXPECT_EQ(f.blocked(), f.url().native().find("org.running.App") != std::string::npos)
                << f.url();
            EXPECT_EQ(f.caution(), f.category() == "Possible app leftovers");
            // Named by their app, not "cache".
            EXPECT_EQ(f.name(), f.url().lexically_relative(home / ".var/app").begin()->native());
        }
        for (const char* id : {"org.installed.Old", "org.running.App", "org.gone.App"}) {
            // Each app is announced exactly once for its cache, and once more for the review only
            // when the review is requested.
            EXPECT_EQ(std::count(seen.texts.begin(), seen.texts.end(),
                                 std::string("Checking sandboxed app caches: ") + id),
                      1);
            EXPECT_EQ(std::count(seen.texts.begin(), seen.texts.end(),
                                 std::string("Reviewing possible leftovers: ") + id),
                      c.orphanReview ? 1 : 0);
        }
    }

    // No Flatpak app at all: nothing to check and nothing unavailable.
    fs::remove_all(home / ".var");
    Observed none;
    const auto report = observedEngine(home, none).scan(installed, running, true);
    EXPECT_TRUE(report.items.empty());
    EXPECT_EQ(report.skipped, 0);
}

// Snap apps keep their data in "~/snap/<name>": "common" shared by every revision, one folder per
// revision, and "current" linking the one in use. A fake snap installation beside the home: the
// mounts in "snap" and snapd's state.
TEST(Scan, SnapCachesOldRevisionsAndLeftovers) {
    TempFolder place;
    const fs::path root = fs::canonical(place.path());
    const fs::path home = root / "home";
    const fs::path snaps = home / "snap";
    makeItems(snaps,
              {"firefox/common/.cache/mozilla/data", "firefox/common/profile",
               "firefox/11/.config/old", "firefox/12/.cache/fontconfig/data",
               "firefox/12/.mozilla/profile", "firefox/13/.mozilla/profile", "firefox/backup/data",
               "telegram/common/.cache/data", "telegram/5/.cache/data", "telegram/4/.local/data",
               "gone/common/.cache/data", "gone/3/.cache/data", "gone/3/.config/settings",
               "stateonly/common/.cache/data", "odd/common/.cache/data", "odd/7/.cache/data",
               "odd/6/data", ".hidden/common/.cache/data", "elsewhere/common/.cache/data"});
    // Relative links name a revision folder beside them, the form that lets an in-use revision be
    // told apart from older ones.
    fs::create_directory_symlink("12", snaps / "firefox/current");
    fs::create_directory_symlink("5", snaps / "telegram/current");
    fs::create_directory_symlink("3", snaps / "gone/current");
    // A "current" that is no plain revision name: no revision can be told apart.
    fs::create_directory_symlink(snaps / "odd/7", snaps / "odd/current");
    // An app folder that is a link is never entered.
    fs::rename(snaps / "elsewhere", root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", snaps / "elsewhere");
    test::ageTree(home, twoDays);
    test::ageTree(root / "elsewhere", twoDays);

    // The system has firefox at revision 13 (the home still on 12), telegram at 5, odd at 7;
    // "stateonly" is known to snapd's state alone; "gone" is installed nowhere.
    for (const auto& [name, revision] :
         std::map<std::string, std::string>{{"firefox", "13"}, {"telegram", "5"}, {"odd", "7"}}) {
        // The fake mount tree has one folder per revision plus a relative "current" link,
        // mirroring the layout inside the home.
        fs::create_directories(root / "system" / name / revision);
        fs::create_directory_symlink(revision, root / "system" / name / "current");
    }
    // Only "stateonly" appears in the state file, so it counts as installed although nothing for
    // it is mounted.
    test::writeFile(root / "state.json", R"({"data": {"snaps": {"stateonly": {}}}})");
    platform::ApplicationSources sources;
    sources.snapMounts = (root / "system").native();
    sources.snapState = (root / "state.json").native();
    // This packages path is never created.
    sources.snapPackages = (root / "packages").native();

    const std::string cacheReason = "Sandboxed app cache. Documents and account data are excluded.";
    const std::string oldReason =
        "Data kept for an older version of this app. The version in use does not read it. "
        "Review manually.";
    struct Expected {
        std::string category;
        std::string reason;
    };
    const Expected cache{"Sandboxed app caches", cacheReason};
    const Expected old{"Possible app leftovers", oldReason};
    const Expected leftover{"Possible app leftovers",
                            "No matching installed app was found. This can still contain "
                            "settings, shared data, or files for an app on another disk. Review "
                            "manually."};
    // These are found whether or not the review runs. Caches come from "common" and from the
    // revision in use, and older revisions (firefox 11, telegram 4) are offered whole. firefox/13
    // and backup are not offered, and odd yields only its common cache. The hidden and linked app
    // folders yield nothing.
    std::map<std::string, Expected> always = {
        {"snap/firefox/common/.cache", cache},
        {"snap/firefox/12/.cache", cache},
        {"snap/firefox/11", old},
        {"snap/telegram/common/.cache", cache},
        {"snap/telegram/5/.cache", cache},
        {"snap/telegram/4", old},
        {"snap/stateonly/common/.cache", cache},
        {"snap/odd/common/.cache", cache},
    };
    auto withoutReview = always;
    withoutReview["snap/gone/common/.cache"] = cache;
    // Without the review, the uninstalled snap still gives up its caches.
    withoutReview["snap/gone/3/.cache"] = cache;
    auto withReview = always;
    // With the review, the whole gone folder replaces its two cache entries.
    withReview["snap/gone"] = leftover;

    for (const bool orphanReview : {false, true}) {
        Observed seen;
        auto engine = observedEngine(home, seen);
        // Both lookups read the fake sources, so the result depends on the fake installation
        // rather than on the machine running the test.
        engine.setApplicationExists(
            [&](const std::string& id) { return platform::applicationExists(id, sources); });
        engine.setInstalledSnapRevision([&](const std::string& name) {
            return platform::installedSnapRevision(name, sources);
        });
        // "telegram" is running, so every telegram finding, old revision included, must be
        // blocked.
        const auto report = engine.scan({}, {"telegram"}, orphanReview);
        const auto& expected = orphanReview ? withReview : withoutReview;
        std::map<std::string, std::string> found;
        for (const auto& f : report.items) {
            const std::string relative = f.url().lexically_relative(home).native();
            found[relative] = f.category();
            const auto known = expected.find(relative);
            // An unexpected item skips the field checks but still makes found differ from wanted,
            // so it fails below.
            if (known == expected.end())
                continue;
            EXPECT_EQ(f.reason(), known->second.reason) << relative;
            EXPECT_EQ(f.caution(), known->second.category == "Possible app leftovers") << relative;
            // Named by the snap; a running snap protects every folder of its own.
            EXPECT_EQ(f.name(), f.url().lexically_relative(snaps).begin()->native()) << relative;
            EXPECT_EQ(f.blocked(), f.name() == "telegram") << relative;
        }
        std::map<std::string, std::string> wanted;
        for (const auto& [path, e] : expected)
            wanted[path] = e.category;
        EXPECT_EQ(found, wanted) << orphanReview;
        EXPECT_EQ(report.skipped, 0);
        for (const char* name : {"firefox", "telegram", "gone", "stateonly", "odd"}) {
            EXPECT_EQ(std::count(seen.texts.begin(), seen.texts.end(),
                                 std::string("Checking sandboxed app caches: ") + name),
                      1)
                << name;
            EXPECT_EQ(std::count(seen.texts.begin(), seen.texts.end(),
                                 std::string("Reviewing possible leftovers: ") + name),
                      orphanReview ? 1 : 0)
                << name;
        }
    }

    // No snap at all: nothing to check and nothing unavailable.
    fs::remove_all(snaps);
    Observed none;
    EXPECT_EQ(observedEngine(home, none).scan({}, {}, true).skipped, 0);
}

TEST(Scan, AnUnreadableKnownLocationIsCounted) {
    TempFolder place;
    const fs::path home = makeHome(place);
    makeItems(home, {"snap/firefox/common/.cache/data"});
    // Ages the snap folder created after makeHome, which had already aged the rest of the home.
    test::ageTree(home / "snap", twoDays);
    chmod((home / ".cache").c_str(), 0700);
    chmod((home / ".var/app").c_str(), 0700);
    // Mode 0700 lets only the owner list these folders, so the owner sees no difference.
    chmod((home / "snap").c_str(), 0700);
    CleanerEngine engine(home);
    // As the owner, only the Logs file is counted.
    EXPECT_EQ(engine.scan({}, {}, false).skipped, 1);
    // The file row and the three folders nobody may list.
    EXPECT_EQ(
        test::runAsNobody([&] { return static_cast<int>(engine.scan({}, {}, false).skipped); }), 4);
}

TEST(Scan, TemporaryFilesOfOtherUsersAreNeverOffered) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    makeItems(home, {".temporary/mine/data", ".temporary/theirs/data", ".cache/theirs/data"});
    // Assigning files to another user needs privilege; these two trees belong to nobody
    // afterwards.
    chownTree(home / ".temporary/theirs", test::nobodyUid());
    chownTree(home / ".cache/theirs", test::nobodyUid());
    test::ageTree(home, twoDays);
    Observed seen;
    const auto report = observedEngine(home, seen).scan({}, {}, false);
    // Another user's temporary folder is left out, while another user's hidden cache is still
    // offered.
    EXPECT_EQ(categoriesByPath(report, home),
              (std::map<std::string, std::string>{{".temporary/mine", "Temporary files"},
                                                  {".cache/theirs", "Hidden caches"}}));
}

// What the user already threw away is never offered again: a mount's ".Trash"/".Trash-<uid>"
// met in a scanned location, and the home Trash wherever the data folder lies.
TEST(Scan, TrashFoldersAreNeverOffered) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    makeItems(home, {".temporary/.Trash-1000/files/a", ".temporary/scratch/data",
                     ".cache/.Trash/1000/files/b", ".cache/.Trash-0/files/c",
                     ".cache/.Trash-x/data", ".cache/share/Trash/files/d", ".cache/Trash/files/e"});
    test::ageTree(home, twoDays);
    struct Case {
        std::string dataHome;  // relative to the home
        std::set<std::string> offered;
    };
    // .Trash, .Trash-0 and .Trash-1000 are never offered, while .Trash-x is. The Trash inside the
    // data home is left out: with ".cache" that is .cache/Trash. With ".cache/share" the data home
    // itself is left out while .cache/Trash is offered. With "elsewhere" both are offered.
    const std::vector<Case> cases = {
        {"elsewhere", {".temporary/scratch", ".cache/.Trash-x", ".cache/share", ".cache/Trash"}},
        {".cache/share", {".temporary/scratch", ".cache/.Trash-x", ".cache/Trash"}},
        {".cache", {".temporary/scratch", ".cache/.Trash-x", ".cache/share"}},
    };
    const std::vector<std::string> all = {
        ".temporary/.Trash-1000", ".temporary/scratch", ".cache/.Trash", ".cache/.Trash-0",
        ".cache/.Trash-x",        ".cache/share",       ".cache/Trash"};
    for (const auto& c : cases) {
        // The variable is set before the engine is built and lasts only this iteration, so each
        // case sees its own data folder.
        test::ScopedVariable data("XDG_DATA_HOME", (home / c.dataHome).native());
        CleanerEngine engine(home);
        std::set<std::string> offered;
        for (const auto& f : engine.scan({}, {}, false).items)
            offered.insert(f.url().lexically_relative(home).native());
        EXPECT_EQ(offered, c.offered) << c.dataHome;
        // Validation refuses them by their place alone.
        for (const auto& item : all)
            EXPECT_EQ(engine.allowed(home / item), c.offered.contains(item)) << item;
    }
}

TEST(Scan, LeftoversAreReviewedOnlyOnRequest) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    const std::vector<std::string> support = {
        "com.gone.app",  "org.gone.tool",   "io.gone.x", "com.installed.app", "com.running.app",
        "com.known.app", "com.apple.thing", "Other",     "COM.upper.app",     "net.gone.app"};
    const std::vector<std::string> preferences = {"com.gone.prefs.plist",
                                                  "com.installed.prefs.plist", "com.gone"};
    for (const auto& name : support)
        makeItems(home / "Library/Application Support", {name + "/data"});
    for (const auto& name : preferences)
        makeItems(home / "Library/Preferences", {name});
    test::ageTree(home, twoDays);
    // com.installed.prefs matches com.gone.prefs.plist only by vendor prefix, and that file is
    // still proposed, so the match is not by prefix alone.
    const CleanerEngine::Identifiers installed = {"com.installed.app", "com.installed.prefs"};
    const CleanerEngine::Identifiers running = {"com.running.app"};

    Observed off;
    auto engine = observedEngine(home, off);
    // The lookup knows only com.known.app, so that folder is kept.
    engine.setApplicationExists([](const std::string& id) { return id == "com.known.app"; });
    // Without the review, nothing in this home is offered and no review text is sent.
    EXPECT_TRUE(engine.scan(installed, running, false).items.empty());
    EXPECT_TRUE(std::none_of(off.texts.begin(), off.texts.end(), [](const std::string& t) {
        return t.starts_with("Reviewing possible leftovers: ");
    }));

    Observed on;
    // A fresh Observed and engine replace the first, so the review texts counted below come from
    // this scan alone. The hook must be set again on the new engine.
    engine = observedEngine(home, on);
    engine.setApplicationExists([](const std::string& id) { return id == "com.known.app"; });
    const auto report = engine.scan(installed, running, true);
    std::vector<std::string> found;
    for (const auto& f : report.items) {
        found.push_back(f.url().lexically_relative(home).native());
        EXPECT_EQ(f.category(), "Possible app leftovers");
        EXPECT_TRUE(f.caution());
        EXPECT_EQ(f.reason(),
                  "No matching installed app was found. This can still contain settings, shared "
                  "data, or files for an app on another disk. Review manually.");
    }
    std::sort(found.begin(), found.end());
    // "com.gone" loses its last extension and is judged as "com".
    EXPECT_EQ(found, (std::vector<std::string>{
                         "Library/Application Support/com.gone.app",
                         "Library/Application Support/io.gone.x",
                         "Library/Application Support/org.gone.tool",
                         "Library/Preferences/com.gone.prefs.plist",
                     }));
    // One text for every item, before any test.
    const auto reviewed = std::count_if(on.texts.begin(), on.texts.end(), [](const std::string& t) {
        return t.starts_with("Reviewing possible leftovers: ");
    });
    // 10 support folders and 3 preference entries give 13 texts, one per entry, whether or not it
    // ends up proposed.
    EXPECT_EQ(static_cast<size_t>(reviewed), support.size() + preferences.size());

    // With an empty application lookup nobody can tell an application is gone.
    CleanerEngine unwired(home);
    // An empty function means no lookup at all, and the scan proposes nothing.
    unwired.setApplicationExists({});
    EXPECT_TRUE(unwired.scan(installed, running, true).items.empty());

    // By default the desktop is asked: a desktop entry in the (test's) data folder keeps its
    // application's leftovers; the others, "com.known.app" now among them, are proposed.
    const fs::path entry =
        fs::path(std::getenv("XDG_DATA_HOME")) / "applications/org.gone.tool.desktop";
    test::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool\n");
    std::vector<std::string> byDefault;
    for (const auto& f : CleanerEngine(home).scan(installed, running, true).items)
        byDefault.push_back(f.url().lexically_relative(home).native());
    // Removed right after the scan, so the entry cannot affect other tests sharing the data
    // folder.
    fs::remove(entry);
    std::sort(byDefault.begin(), byDefault.end());
    EXPECT_EQ(byDefault, (std::vector<std::string>{
                             "Library/Application Support/com.gone.app",
                             "Library/Application Support/com.known.app",
                             "Library/Application Support/io.gone.x",
                             "Library/Preferences/com.gone.prefs.plist",
                         }));
}

TEST(Scan, AStopEndsTheScanAndKeepsWhatWasFound) {
    TempFolder place;
    const fs::path home = makeHome(place);
    // Library/Logs was a file in makeHome; it becomes a folder of two aged logs here.
    fs::remove(home / "Library/Logs");
    makeItems(home, {"Library/Logs/a.log", "Library/Logs/b.log"});
    test::ageTree(home / "Library/Logs", twoDays);

    // Stopped before it starts: nothing at all, not even a location that cannot be listed.
    Observed before;
    // This file would be counted as unavailable, but a stop before the start prevents any
    // counting.
    test::writeFile(home / ".npm/_cacache", "not a folder");
    const auto none = observedEngine(home, before, [] { return true; }).scan({}, {}, true);
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(none.skipped, 0);
    EXPECT_TRUE(before.texts.empty());

    // Stopped while the logs are checked: the app cache stays, nothing later is sent.
    Observed during;
    bool stop = false;
    CleanerEngine::Progress watch = [&](const std::string& text) {
        during.texts.push_back(text);
        // The flag is set on the logs announcement, so the next stop poll ends the scan before any
        // log is offered.
        stop = stop || text == "Checking logs\u2026";
    };
    CleanerEngine stopping(
        home, {}, [&] { return stop; }, watch,
        [&](const Finding& f) { during.streamed.push_back(f); });
    const auto report = stopping.scan({}, {}, true);
    EXPECT_EQ(during.texts,
              (std::vector<std::string>{"Checking app caches\u2026", "Checking app caches: app",
                                        "Checking logs\u2026"}));
    // Only the app cache found before the stop is kept; nothing from a later location is returned.
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].url(), home / "Library/Caches/app");
    EXPECT_EQ(report.skipped, 0);
}

TEST(ReportWithSorted, LargestFirstAndEqualSizesKeepTheirOrder) {
    // Enough items that an unstable sort would show.
    std::vector<Finding> items;
    // (i * 7) % 5 + 1 cycles through 1, 3, 5, 2, 4, so each of the five sizes occurs 12 times
    // among the 60 items.
    for (std::int64_t i = 0; i < 60; ++i)
        items.emplace_back("/x", "c", "r", false, 1 + (i * 7) % 5, "s", 0.0, 0, false);
    // Records each item's input index by id, so ties can be checked against the original order.
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < items.size(); ++i)
        position[items[i].id().text()] = i;

    const auto sorted = CleanerEngine::reportWithSorted(ScanReport{items, 7});
    // Sorting leaves the skipped count untouched.
    EXPECT_EQ(sorted.skipped, 7);
    ASSERT_EQ(sorted.items.size(), items.size());
    for (size_t i = 1; i < sorted.items.size(); ++i) {
        const auto& a = sorted.items[i - 1];
        const auto& b = sorted.items[i];
        ASSERT_GE(a.size(), b.size()) << i;
        if (a.size() == b.size()) {
            EXPECT_LT(position[a.id().text()], position[b.id().text()]) << i;
        }
    }
}

TEST(Scan, EqualSizesComeInTheOrderTheyWereFound) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    // One equal file in each place a scan looks.
    makeItems(home,
              {"Library/Application Support/com.gone.app/data", ".var/app/org.x.app/cache/c1/data",
               ".cache/hidden/data", "Library/Caches/app/data", "projects/web/.turbo/data"});
    // package.json marks projects/web as a project, so its .turbo folder is looked at.
    test::writeFile(home / "projects/web/package.json", "");
    test::ageTree(home, twoDays);
    CleanerEngine engine(home, {home / "projects"});
    // The lookup reports no application, so com.gone.app becomes a leftover; org.x.app is passed
    // as installed.
    engine.setApplicationExists([](const std::string&) { return false; });
    std::vector<std::string> found;
    for (const auto& f : engine.scan({"org.x.app"}, {}, true).items)
        found.push_back(f.url().lexically_relative(home).native());
    // All five items are 3000 bytes, so this order is the order in which the scan found them, kept
    // by a stable sort.
    EXPECT_EQ(found, (std::vector<std::string>{
                         "projects/web/.turbo",
                         "Library/Caches/app",
                         ".cache/hidden",
                         ".var/app/org.x.app/cache",
                         "Library/Application Support/com.gone.app",
                     }));
}
