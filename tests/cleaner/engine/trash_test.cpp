#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cleaner/engine/cleaner_engine.h"
#include "core/helpers.h"
#include "tests/platform/scoped_variable.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::Holder;
using qivo::test::percentDecoded;
using qivo::test::ScopedVariable;
using qivo::test::TempFolder;

namespace {

constexpr double twoDays = 2 * 86400;
const std::string protectedText = "This item is protected or belongs to a running app.";
const std::string changedText = "This item changed since the scan. Scan again before cleaning.";
const std::string insideText = "Files inside this folder changed. Scan again before cleaning.";
const std::string closeAppText = "Close the related app before cleaning its cache.";
const std::string inUseText =
    "This item may be in use or could not be checked. Close its app and scan again.";

// A synthetic home below a temporary folder, with its own Trash (XDG_DATA_HOME) for the test.
struct Place {
    TempFolder folder;
    TempFolder data;
    ScopedVariable dataHome{"XDG_DATA_HOME", data.path().string()};
    fs::path home = fs::canonical(folder.path());

    fs::path trashFiles() const { return data.path() / "Trash/files"; }
    size_t trashed() const {
        if (!fs::exists(trashFiles()))
            return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(trashFiles()), {}));
    }
    // A two-day-old cache folder with a file on top and one two levels down.
    fs::path cache(const std::string& name) const {
        const fs::path item = home / "Library/Caches" / name;
        test::writeFile(item / "top.bin", std::string(3000, 't'));
        test::writeFile(item / "deep/er/file.bin", std::string(3000, 'd'));
        test::ageTree(item, twoDays);
        return item;
    }
};

Finding made(const CleanerEngine& engine, const fs::path& url,
             const CleanerEngine::Identifiers& runningAtScan = {}) {
    auto finding = engine.finding(url, "App caches", "Some reason.", false, runningAtScan);
    if (!finding)
        throw std::runtime_error("no finding for " + url.native());
    return *finding;
}

// What validate or trash said: "" when it passed, the sentence of an Issue, or "platform: …".
template <typename Call>
std::string outcome(Call call) {
    try {
        call();
        return "";
    } catch (const Issue& e) {
        return e.what();
    } catch (const platform::PlatformError& e) {
        return std::string("platform: ") + e.what();
    }
}

double modifiedOf(const fs::path& path) {
    return fm().attributes(path.native()).modified.value();
}

std::string infoPath(const fs::path& info) {
    const std::string text = test::readFile(info);
    const size_t start = text.find("\nPath=");
    if (start == std::string::npos)
        return "";
    const size_t end = text.find('\n', start + 1);
    return percentDecoded(text.substr(start + 6, end - start - 6));
}

}  // namespace

TEST(Validate, ProtectedItemsAreRefusedBeforeAnythingIsRead) {
    Place place;
    CleanerEngine engine(place.home);
    int asked = 0;
    engine.setRunningApplications([&] {
        ++asked;
        return CleanerEngine::Identifiers{};
    });

    // Blocked at scan time, then removed: the refusal comes before the item is looked at.
    const fs::path blockedItem = place.cache("org.viewer.app");
    const Finding blocked = made(engine, blockedItem, {"org.viewer.App"});
    ASSERT_TRUE(blocked.blocked());
    fs::remove_all(blockedItem);
    EXPECT_EQ(outcome([&] { engine.validate(blocked); }), protectedText);

    // A grandchild of a known location is not a place a scan offers.
    const fs::path parent = place.cache("parent");
    EXPECT_EQ(outcome([&] { engine.validate(made(engine, parent / "deep")); }), protectedText);
    // Nor is a path that runs through ".." (not in canonical form).
    const Finding roundabout(place.home / "Library/Caches/parent/../parent", "App caches", "r",
                             false, 1, "s", 0, 1, false);
    EXPECT_EQ(outcome([&] { engine.validate(roundabout); }), protectedText);
    EXPECT_EQ(asked, 0);

    // Gone, not protected: the platform's own error.
    const Finding gone = made(engine, place.cache("gone"));
    fs::remove_all(gone.url());
    const std::string said = outcome([&] { engine.validate(gone); });
    EXPECT_TRUE(said.starts_with("platform: ")) << said;
    EXPECT_NE(said.find(gone.url().native()), std::string::npos) << said;
    EXPECT_EQ(asked, 0);
}

TEST(Validate, ChangesAreRefusedInTheOrderOfTheChecks) {
    Place place;
    struct Case {
        std::string name;  // the item, below Library/Caches
        std::function<void(const fs::path& item)> change;
        CleanerEngine::Identifiers runningNow;
        double clockAfterModified;  // the engine's clock, in seconds after the item's date
        std::string refusal;        // "" when it passes
    };
    const auto touch = [](const fs::path& item) {
        test::setModified(item, modifiedOf(item) - 3600);
    };
    const auto rewriteDeep = [](const fs::path& item) {
        const fs::path file = item / "deep/er/file.bin";
        const double date = modifiedOf(file);
        test::writeFile(file, std::string(3000, 'X'));
        test::setModified(file, date - 1);
    };
    const auto addDeep = [](const fs::path& item) {
        const double date = modifiedOf(item / "deep/er");
        test::writeFile(item / "deep/er/new.bin", "n");
        test::setModified(item / "deep/er/new.bin", date);
        test::setModified(item / "deep/er", date);
    };
    // Same name, same dates, same contents, another file number.
    const auto recreate = [](const fs::path& item) {
        const fs::path copy = item.native() + ".new";
        ASSERT_EQ(std::system(("cp -a '" + item.native() + "' '" + copy.native() + "'").c_str()),
                  0);
        fs::remove_all(item);
        fs::rename(copy, item);
    };
    // A link to the old item is no longer in canonical form: refused as protected, before
    // anything is read. A dangling one resolves to itself and is seen to be a link.
    const auto link = [](const fs::path& item) {
        fs::rename(item, item.native() + ".old");
        fs::create_symlink(item.filename().native() + ".old", item);
    };
    const auto danglingLink = [](const fs::path& item) {
        fs::remove_all(item);
        fs::create_symlink("nowhere", item);
    };
    const auto nothing = [](const fs::path&) {};
    const double old = twoDays;
    const std::vector<Case> cases = {
        {"unchanged", nothing, {"org.other.App", ""}, old, ""},
        {"link", link, {}, old, protectedText},
        {"dangling", danglingLink, {}, old, changedText},
        {"recreated", recreate, {}, old, changedText},
        {"touched", touch, {}, old, changedText},
        {"org.late.viewer", touch, {"org.late.Viewer"}, old, changedText},
        {"org.late.player", nothing, {"ORG.late.PLAYER"}, old, closeAppText},
        {"org.late.editor", rewriteDeep, {"org.late.editor"}, old, closeAppText},
        {"rewritten", rewriteDeep, {}, old, insideText},
        {"grown", addDeep, {}, old, insideText},
        {"rewritten-late", rewriteDeep, {}, 3600, insideText},
        {"clock-back", nothing, {}, 86400, "Recently changed items are protected."},
        {"clock-second-later", nothing, {}, 86401, ""},
    };
    for (const auto& c : cases) {
        const fs::path item = place.cache(c.name);
        CleanerEngine engine(place.home);
        CleanerEngine::Identifiers running;
        engine.setRunningApplications([&] { return running; });
        const Finding finding = made(engine, item);
        ASSERT_FALSE(finding.blocked()) << c.name;
        c.change(item);
        running = c.runningNow;
        engine.setClock([&] { return finding.modified() + c.clockAfterModified; });
        EXPECT_EQ(outcome([&] { engine.validate(finding); }), c.refusal) << c.name;
    }
}

namespace {

// An entry's own dates, to the nanosecond, and putting them back.
struct Dates {
    timespec access;
    timespec modified;
};
Dates datesOf(const fs::path& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat failed for " + path.native());
    return {st.st_atim, st.st_mtim};
}
void putBack(const fs::path& path, const Dates& dates) {
    const timespec times[2] = {dates.access, dates.modified};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed for " + path.native());
}

}  // namespace

// Changes the signature cannot see: each leaves it exactly as it was, and the tree's latest
// status-change time refuses the move.
TEST(Validate, ChangesTheSignatureCannotSeeAreRefused) {
    Place place;
    struct Case {
        std::string name;
        std::function<void(const fs::path& file, const fs::path& folder)> change;
    };
    const std::vector<Case> cases = {
        {"bytes rewritten, dates put back",
         [](const fs::path& file, const fs::path&) {
             const Dates dates = datesOf(file);
             test::writeFile(file, std::string(3000, 'X'));
             putBack(file, dates);
         }},
        {"replaced by a copy with the old dates",
         [](const fs::path& file, const fs::path& folder) {
             const Dates fileDates = datesOf(file);
             const Dates folderDates = datesOf(folder);
             fs::remove(file);
             test::writeFile(file, std::string(3000, 'R'));
             putBack(file, fileDates);
             putBack(folder, folderDates);
         }},
        {"link added, folder date put back",
         [](const fs::path& file, const fs::path& folder) {
             const Dates dates = datesOf(folder);
             fs::create_symlink(file.filename(), folder / "link");
             putBack(folder, dates);
         }},
        {"date moved by 100 ns",
         [](const fs::path& file, const fs::path&) {
             Dates dates = datesOf(file);
             dates.modified.tv_nsec += 100;
             putBack(file, dates);
         }},
    };
    for (const auto& c : cases) {
        const fs::path item = place.cache(c.name);
        const fs::path folder = item / "deep/er";
        const fs::path file = folder / "file.bin";
        // A whole second, where 100 ns more is the same double.
        test::setModified(file, std::floor(test::now() - twoDays));
        CleanerEngine engine(place.home);
        engine.setRunningApplications([] { return CleanerEngine::Identifiers{}; });
        const Finding finding = made(engine, item);
        // Status-change times advance with the kernel's clock tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change(file, folder);
        const auto after = engine.inspect(item);
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(after->signature, finding.signature()) << c.name << ": the fixture must hide";
        EXPECT_GT(after->changed, finding.changed()) << c.name;
        EXPECT_EQ(outcome([&] { engine.validate(finding); }), changedText) << c.name;
    }
}

// What could never move is never offered: a folder this user may not write to (moving it
// rewrites its ".."), a mount point, a trash folder. Made so after the scan, it is refused.
TEST(Validate, WhatCanNeverMoveIsNeitherOfferedNorMoved) {
    Place place;
    const fs::path cache = place.home / ".cache";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const int code = test::inPrivateMounts([&] {
        for (const char* name :
             {"plain", "read-only", "later-read-only", "later-mount", ".Trash-65534"})
            test::writeFile(cache / name / "data", std::string(4000, 'x'));
        test::mountTmpfs(cache / "mount", "mode=0755,uid=" + std::to_string(uid));
        test::writeFile(cache / "mount/data", std::string(4000, 'x'));
        ASSERT_EQ(
            std::system(("chown -R " + std::to_string(uid) + " '" + cache.native() + "'").c_str()),
            0);
        fs::permissions(cache / "read-only", fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
        test::ageTree(place.home, twoDays);

        // Root may write anywhere: the engine runs with the user's effective ids, and comes
        // back to root only to change things between the scan and the move.
        const auto asUser = [&](const std::function<void()>& body) {
            ASSERT_EQ(setegid(gid), 0);
            ASSERT_EQ(seteuid(uid), 0);
            body();
            ASSERT_EQ(seteuid(0), 0);
            ASSERT_EQ(setegid(0), 0);
        };
        CleanerEngine engine(place.home);
        engine.setRunningApplications([] { return CleanerEngine::Identifiers{}; });
        std::map<std::string, Finding> found;
        asUser([&] {
            for (const auto& f : engine.scan({}, {}, false).items)
                found.emplace(f.url().filename().native(), f);
        });
        std::set<std::string> offered;
        for (const auto& [name, f] : found)
            offered.insert(name);
        EXPECT_EQ(offered, (std::set<std::string>{"later-mount", "later-read-only", "plain"}));
        if (offered.size() != 3)
            return;

        // After the scan: one made read-only, one mounted over by itself (the same folder,
        // contents and dates; only the mount is new).
        fs::permissions(cache / "later-read-only", fs::perms::owner_write,
                        fs::perm_options::remove);
        ASSERT_EQ(mount((cache / "later-mount").c_str(), (cache / "later-mount").c_str(), nullptr,
                        MS_BIND, nullptr),
                  0);
        asUser([&] {
            EXPECT_EQ(outcome([&] { engine.validate(found.at("plain")); }), "");
            EXPECT_EQ(outcome([&] { engine.validate(found.at("later-read-only")); }),
                      protectedText);
            EXPECT_EQ(outcome([&] { engine.validate(found.at("later-mount")); }), protectedText);
        });
    });
    EXPECT_EQ(code, 0) << "3 means no private mount namespace could be made";
}

TEST(Validate, AnEntryThatCanNoLongerBeReadIsAChangeInside) {
    Place place;
    const fs::path item = place.cache("sealed");
    CleanerEngine engine(place.home);
    engine.setRunningApplications([] { return CleanerEngine::Identifiers{}; });
    // The user's own cache, which the user could move.
    ASSERT_EQ(std::system(("chown -R " + std::to_string(test::nobodyUid()) + " '" +
                           item.parent_path().native() + "'")
                              .c_str()),
              0);
    const Finding finding = made(engine, item);
    fs::permissions(item / "deep/er", fs::perms::none);
    // Root reads everything: validate as an unprivileged user.
    const int status = test::runAsNobody(
        [&] { return outcome([&] { engine.validate(finding); }) == insideText ? 0 : 1; });
    fs::permissions(item / "deep/er", fs::perms::owner_all);
    EXPECT_EQ(status, 0);
}

TEST(TrashFinding, FreeFileAndFolderMoveIntoTheTrashWithTheirOriginalPath) {
    Place place;
    CleanerEngine engine(place.home);
    const fs::path folder = place.cache("odd name 100% \u00E9t\u00E9\nline");
    const fs::path file = place.home / "Library/Logs/old.log";
    test::writeFile(file, std::string(5000, 'l'));
    test::ageTree(file, twoDays);

    for (const fs::path& item : {folder, file}) {
        const fs::path moved = engine.trash(made(engine, item));
        EXPECT_EQ(moved.parent_path(), place.trashFiles()) << item;
        EXPECT_FALSE(fs::exists(fs::symlink_status(item))) << item;
        EXPECT_EQ(
            infoPath(place.data.path() / "Trash/info" / (moved.filename().native() + ".trashinfo")),
            item.native());
    }
    EXPECT_EQ(test::readFile(place.trashFiles() / folder.filename() / "deep/er/file.bin"),
              std::string(3000, 'd'));
    EXPECT_EQ(test::readFile(place.trashFiles() / "old.log"), std::string(5000, 'l'));
}

TEST(TrashFinding, ItemsInUseByARealProcessStayWhereTheyAre) {
    Place place;
    CleanerEngine engine(place.home);
    const fs::path file = place.home / "Library/Logs/open.log";
    test::writeFile(file, std::string(5000, 'o'));
    test::ageTree(file, twoDays);
    struct Case {
        std::string what;
        fs::path item;
        std::string script;
        fs::path held;
    };
    const fs::path folder = place.cache("busy");
    const std::vector<Case> cases = {
        {"descriptor deep inside", folder, "exec 3<\"$1\"; echo ready; exec sleep 600",
         folder / "deep/er/file.bin"},
        {"working directory inside", folder, "cd \"$1\" && echo ready && exec sleep 600",
         folder / "deep"},
        {"the file itself open", file, "exec 3<\"$1\"; echo ready; exec sleep 600", file},
    };
    for (const auto& c : cases) {
        const Finding finding = made(engine, c.item);
        {
            Holder holder(c.script, c.held);
            EXPECT_EQ(outcome([&] { engine.trash(finding); }), inUseText) << c.what;
        }
        EXPECT_TRUE(fs::exists(c.item)) << c.what;
        EXPECT_EQ(place.trashed(), 0u) << c.what;
    }
    // Once let go, the same finding moves.
    EXPECT_EQ(outcome([&] { engine.trash(made(engine, folder)); }), "");
    EXPECT_EQ(place.trashed(), 1u);
}

// A stand-in open-file tool (placed through the engine's test seam) records its arguments and
// may change the item while it "checks": the second validation must catch that.
TEST(TrashFinding, ValidatesBeforeAndAgainAfterTheOpenFileCheck) {
    Place place;
    TempFolder bin;
    const fs::path record = bin / "arguments";
    const fs::path folder = place.cache("checked");
    const fs::path file = place.home / "Library/Logs/checked.log";
    test::writeFile(file, std::string(5000, 'c'));
    test::ageTree(file, twoDays);

    struct Case {
        std::string what;
        fs::path item;
        std::string during;  // shell run by the stand-in; empty: no stand-in at all
        bool blocked;
        std::string arguments;  // recorded; "" when the tool must not run
        std::string result;
    };
    const std::string dir = "[-t][+D][" + folder.native() + "]";
    const std::vector<Case> cases = {
        {"blocked", folder, ":", true, "", protectedText},
        {"item touched during the check", folder, "touch -m -d @1000000000 \"$3\"", false, dir,
         changedText},
        {"file added during the check", folder, "echo x > \"$3/deep/new\"", false, dir, insideText},
        {"no open-file tool", folder, "", false, "",
         "platform: Could not check whether the item is in use: lsof is not installed."},
        {"a quiet check moves a file", file, ":", false, "[-t][" + file.native() + "]", ""},
    };
    for (const auto& c : cases) {
        fs::remove(record);
        fs::remove(bin / "lsof");
        if (!c.during.empty()) {
            test::writeFile(bin / "lsof", "#!/bin/sh\nprintf '[%s]' \"$@\" > '" + record.native() +
                                              "'\n" + c.during + "\nexit 1\n");
            fs::permissions(bin / "lsof", fs::perms::owner_all);
        }
        CleanerEngine engine(place.home);
        engine.setRunningApplications([] { return CleanerEngine::Identifiers{}; });
        engine.setOpenFileTools({(bin / "lsof").native()});
        const Finding finding =
            made(engine, c.item,
                 c.blocked ? CleanerEngine::Identifiers{"checked"} : CleanerEngine::Identifiers{});
        EXPECT_EQ(outcome([&] { engine.trash(finding); }), c.result) << c.what;
        EXPECT_EQ(fs::exists(record) ? test::readFile(record) : "", c.arguments) << c.what;
        EXPECT_EQ(fs::exists(c.item), !c.result.empty()) << c.what;
        if (c.item == folder && fs::exists(folder))
            test::ageTree(folder, twoDays);
    }
    EXPECT_EQ(place.trashed(), 1u);
}

TEST(TrashFinding, ScanThenTrashEveryFindingMovesExactlyTheOfferedUnchangedItems) {
    Place place;
    const fs::path& home = place.home;
    const std::vector<std::string> files = {
        "Library/Caches/free/data",
        "Library/Caches/touched/data",
        "Library/Caches/deep/x/y/data",
        "Library/Caches/org.viewer.app/data",
        "Library/Caches/recent/data",
        "Library/Logs/old.log",
        ".cache/thumbnails/t1",
        ".var/app/com.apple.mail/cache/c/data",
        ".var/app/org.x.app/cache/c/data",
        "projects/web/package.json",
        "projects/web/.turbo/data",
        "projects/web/src/index.js",
        "Documents/keep.txt",
        "elsewhere/target/data",
    };
    for (const auto& file : files)
        test::writeFile(home / file, std::string(4000, 'x'));
    fs::create_symlink(home / "elsewhere/target", home / "Library/Caches/link");
    test::ageTree(home, twoDays);
    test::writeFile(home / "Library/Caches/recent/data", "new");

    const std::vector<fs::path> projects = {home / "projects"};
    const auto report = CleanerEngine(home, projects).scan({}, {"org.viewer.app"}, false);
    std::set<std::string> offered;
    for (const auto& f : report.items)
        offered.insert(f.url().lexically_relative(home).native());
    ASSERT_EQ(offered,
              (std::set<std::string>{".cache/thumbnails", "Library/Caches/deep",
                                     "Library/Caches/free", "Library/Caches/org.viewer.app",
                                     "Library/Caches/touched", ".var/app/org.x.app/cache",
                                     "Library/Logs/old.log", "projects/web/.turbo"}));

    // Between the scan and the decision: one item touched, one changed deep inside.
    test::setModified(home / "Library/Caches/touched", test::now() - 3 * 86400);
    test::writeFile(home / "Library/Caches/deep/x/y/data", std::string(9000, 'y'));
    test::setModified(home / "Library/Caches/deep/x/y/data", test::now() - 3 * 86400);

    // As the product does it: a fresh engine with the default callbacks and the desktop's
    // running applications, one item after another.
    const CleanerEngine trasher(home, projects);
    std::set<std::string> moved;
    std::map<std::string, std::string> refused;
    for (const auto& f : report.items) {
        const std::string name = f.url().lexically_relative(home).native();
        const std::string said = outcome([&] { trasher.trash(f); });
        if (said.empty()) {
            moved.insert(name);
        } else {
            refused[name] = said;
        }
    }
    EXPECT_EQ(moved, (std::set<std::string>{".cache/thumbnails", "Library/Caches/free",
                                            ".var/app/org.x.app/cache", "Library/Logs/old.log",
                                            "projects/web/.turbo"}));
    EXPECT_EQ(refused,
              (std::map<std::string, std::string>{{"Library/Caches/deep", insideText},
                                                  {"Library/Caches/org.viewer.app", protectedText},
                                                  {"Library/Caches/touched", changedText}}));

    // Nothing else moved: every other file of the home is where it was.
    EXPECT_EQ(place.trashed(), moved.size());
    for (const auto& file : files) {
        const bool gone = std::any_of(moved.begin(), moved.end(), [&](const std::string& m) {
            return file == m || file.starts_with(m + "/");
        });
        EXPECT_EQ(fs::exists(home / file), !gone) << file;
    }
    EXPECT_TRUE(fs::is_symlink(home / "Library/Caches/link"));
    EXPECT_EQ(test::readFile(place.trashFiles() / "free/data"), std::string(4000, 'x'));
}

// Moving many items: each validated, checked and validated again right before its own move, in
// the order given, with the checks of the items ahead on other threads. A held item is refused
// while the others of its run of checks move.
TEST(TrashAll, MovesInOrderAndRefusesWhatIsHeldChangedOrTouchedJustBefore) {
    Place place;
    CleanerEngine engine(place.home);
    engine.setRunningApplications([] { return CleanerEngine::Identifiers{}; });
    std::vector<fs::path> items;
    for (int i = 0; i < 70; ++i)
        items.push_back(place.cache("c" + std::to_string(100 + i)));
    const fs::path log = place.home / "Library/Logs/old.log";
    test::writeFile(log, std::string(5000, 'l'));
    test::ageTree(log, twoDays);
    items.push_back(log);
    std::vector<Finding> findings;
    for (const auto& item : items)
        findings.push_back(made(engine, item));
    // Changed deep inside after the scan, dated back.
    test::writeFile(items[40] / "deep/er/file.bin", std::string(9000, 'n'));
    test::setModified(items[40] / "deep/er/file.bin", test::now() - 3 * 86400);

    std::vector<size_t> order;
    std::map<size_t, std::string> failures;
    {
        Holder holder("exec 3<\"$1\"; echo ready; exec sleep 600", items[5] / "deep/er/file.bin");
        engine.trashAll(
            findings,
            [&](size_t index, const TrashOutcome& outcome) {
                order.push_back(index);
                if (outcome.location.empty()) {
                    failures[index] = outcome.failure;
                } else {
                    EXPECT_EQ(outcome.location.parent_path(), place.trashFiles()) << index;
                    EXPECT_TRUE(outcome.failure.empty());
                    EXPECT_FALSE(fs::exists(items[index])) << index;
                }
                // Touched while the item before it moves: the check just before its own move
                // must see it, whenever its open-file check ran.
                if (index == 10)
                    test::setModified(items[11], test::now() - 3 * 86400);
            },
            3);
    }
    std::vector<size_t> expected(items.size());
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(failures,
              (std::map<size_t, std::string>{{5, inUseText}, {11, changedText}, {40, insideText}}));
    EXPECT_EQ(place.trashed(), items.size() - 3);
    for (size_t i : {5, 11, 40})
        EXPECT_TRUE(fs::exists(items[i] / "top.bin")) << i;
}

// One run of the tool for a run of free items; when that run's check is not clean, each item of
// it is checked by itself.
TEST(TrashAll, OneCheckForARunOfFreeItemsEachItemAloneWhenTheRunIsNotClean) {
    Place place;
    TempFolder bin;
    const fs::path record = bin / "calls";
    std::vector<fs::path> items;
    for (int i = 0; i < 4; ++i)
        items.push_back(place.cache("item" + std::to_string(i)));
    for (const bool runBusy : {false, true}) {
        // The stand-in answers every run of several items with a process id when `runBusy`.
        test::writeFile(bin / "lsof", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record.native() +
                                          "'\n" + (runBusy ? "[ $# -gt 3 ] && echo 4242\n" : "") +
                                          "exit 1\n");
        fs::permissions(bin / "lsof", fs::perms::owner_all);
        fs::remove(record);
        CleanerEngine engine(place.home);
        engine.setRunningApplications([] { return CleanerEngine::Identifiers{}; });
        engine.setOpenFileTools({(bin / "lsof").native()});
        std::vector<Finding> findings;
        for (const auto& item : items) {
            test::ageTree(item, twoDays);
            findings.push_back(made(engine, item));
        }
        size_t moved = 0;
        engine.trashAll(findings, [&](size_t index, const TrashOutcome& outcome) {
            if (outcome.location.empty())
                return;
            ++moved;
            fs::rename(outcome.location, items[index]);  // back, for the next case
        });
        EXPECT_EQ(moved, items.size()) << runBusy;
        std::string all = "-t";
        for (const auto& item : items)
            all += " +D " + item.native();
        std::string expected = all + "\n";
        if (runBusy) {
            for (const auto& item : items)
                expected += "-t +D " + item.native() + "\n";
        }
        EXPECT_EQ(test::readFile(record), expected) << runBusy;
        fs::remove_all(place.data.path() / "Trash");
    }
}
