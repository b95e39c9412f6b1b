/*
 * Tests application discovery against a fake desktop built inside a temporary folder. The fake
 * holds desktop entries in data folders, Flatpak installations, snap mounts, a snapd state file
 * and snap package files. Each test builds a fresh FakeDesktop, and its ApplicationSources points
 * every lookup at paths under that folder. The tests check that applicationIDs and
 * applicationExists agree, how snap revisions are read, and that unreadable entries are dropped
 * for an unprivileged user. They also check how fromEnvironment derives folders from XDG and
 * Flatpak variables, and how running ids come from unit names, process cgroup files and Flatpak
 * instance info files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/workspace.h"
#include "tests/platform/scoped_variable.h"
#include "tests/support/test_support.h"

using namespace qivo::platform;
using qivo::test::ScopedVariable;
using qivo::test::TempFolder;
using qivo::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Two data folders with desktop entries of every kind, two Flatpak installations and a snap
// installation: one snap mounted, one known only to snapd's state, one only by its package file.
struct FakeDesktop {
    // Every path the fake creates or names lives under this folder, so tests never touch the real
    // desktop.
    TempFolder root;
    ApplicationSources sources;

    FakeDesktop() {
        const fs::path one = root / "one/applications";
        const fs::path two = root / "two/applications";
        writeFile(one / "org.example.Editor.desktop", "[Desktop Entry]\n");
        // An entry in a subfolder is expected as "kde-dolphin": its path under the data folder,
        // with each separator turned into a dash.
        writeFile(one / "kde/dolphin.desktop", "");
        // Deeper nesting is joined the same way, giving "deep-a-b".
        writeFile(one / "deep/a/b.desktop", "");
        // Hidden entries, and entries inside hidden folders, are not applications: ".hidden",
        // "hidden" and the "secret-inside" forms are all rejected below.
        writeFile(one / ".hidden.desktop", "");
        writeFile(one / ".secret/inside.desktop", "");
        writeFile(one / "notes.txt", "");
        // A wrong or extra suffix excludes the file, so neither "notes.txt" nor "plain" is found.
        writeFile(one / "plain.desktop.bak", "");
        // A folder whose name ends in ".desktop" is only descended into: "bundle.desktop-inner"
        // counts, while "bundle.desktop" does not.
        writeFile(one / "bundle.desktop/inner.desktop", "");
        // A link to a valid entry counts under the link's own name, "alias".
        fs::create_symlink("org.example.Editor.desktop", one / "alias.desktop");
        // A link to nothing is not an application.
        fs::create_symlink("missing.desktop", one / "dangling.desktop");
        // A linked folder is not followed, so "linked-dolphin" must not appear although
        // "kde-dolphin" does.
        fs::create_directory_symlink(one / "kde", one / "linked");
        // A named pipe with the right suffix is still not a regular entry and is rejected as
        // "pipe".
        mkfifo((one / "pipe.desktop").c_str(), 0644);
        writeFile(two / "firefox-esr.desktop", "");

        const fs::path system = root / "flatpak-system/app";
        fs::create_directories(system / "org.gimp.GIMP/x86_64/stable/active");
        // GIMP has both an "active" deployment and a "current" link, and is expected as installed.
        fs::create_directory_symlink("x86_64/stable", system / "org.gimp.GIMP/current");
        // This app has only an arch/branch/active folder and no "current" link, yet is still
        // expected as installed.
        fs::create_directories(system / "org.branch.Only/aarch64/beta/active");
        // Without an "active" folder this app counts as removed and is rejected.
        fs::create_directories(system / "org.removed.App/x86_64/stable");
        fs::create_directories(root / "flatpak-user/app/com.user.Tool/current/active");

        // The trailing slash on the second folder must not change the ids found there, and the
        // third folder does not exist, which must not fail the scan.
        sources.applicationFolders = {one.string(), two.string() + "/",
                                      (root / "three/applications").string()};
        // The third installation does not exist and contributes nothing.
        sources.flatpakInstallations = {(root / "flatpak-system").string(),
                                        (root / "flatpak-user").string(),
                                        (root / "flatpak-none").string()};
        // Neither path exists yet; the running-ids test fills them and the other tests must cope
        // with their absence.
        sources.processTable = (root / "proc").string();
        sources.flatpakInstances = (root / "runtime/.flatpak").string();

        const fs::path snaps = root / "snap";
        fs::create_directories(snaps / "spotify/13");
        // "current" pointing at the plain revision name "13" is what gives spotify its revision
        // below.
        fs::create_directory_symlink("13", snaps / "spotify/current");
        fs::create_directories(snaps / "bin");
        // Other folders and files at the top of the mount folder are not snaps: "bin" and "README"
        // are rejected.
        writeFile(snaps / "README", "");
        // Only a snap listed under data.snaps counts, so thunderbird is installed; "gone" appears
        // only under other keys and in changes, and is rejected.
        writeFile(root / "snapd/state.json",
                  R"({"data": {"snaps": {"thunderbird": {"type": "app", "sequence": []}},)"
                  R"( "other": {"gone": {}}}, "changes": {"1": {"snaps": ["gone"]}}})");
        // A package file named name_revision.snap gives the id "vlc"; "vlc_3721" itself is not an
        // id.
        writeFile(root / "snapd/snaps/vlc_3721.snap", "");
        // A package file without an underscore and revision gives no id, so "partial" is rejected.
        writeFile(root / "snapd/snaps/partial.snap", "");
        sources.snapMounts = snaps.string();
        sources.snapState = (root / "snapd/state.json").string();
        sources.snapPackages = (root / "snapd/snaps").string();
    }
};

// Ids expected from the fake: four from nested, linked or plain entries in the first folder, one
// from the second, three Flatpak apps and three snaps, one per source.
const std::set<std::string> installedInFake = {"org.example.Editor",
                                               "kde-dolphin",
                                               "deep-a-b",
                                               "bundle.desktop-inner",
                                               "alias",
                                               "firefox-esr",
                                               "org.gimp.GIMP",
                                               "org.branch.Only",
                                               "com.user.Tool",
                                               "spotify",
                                               "thunderbird",
                                               "vlc"};

}  // namespace

TEST(Applications, InstalledIdsAreDesktopFileIdsAndFlatpakApps) {
    FakeDesktop desktop;
    EXPECT_EQ(applicationIDs(desktop.sources), installedInFake);
}

TEST(Applications, LookupAgreesWithTheInstalledSet) {
    FakeDesktop desktop;
    for (const auto& id : installedInFake)
        EXPECT_TRUE(applicationExists(id, desktop.sources)) << id;
    // Near misses: path pieces, raw file names, ids with suffix or separators left in, relative
    // paths, and names that only look like snaps.
    for (const std::string id : {"",
                                 "kde",
                                 "dolphin",
                                 "deep-a",
                                 "deep",
                                 "bundle",
                                 "bundle.desktop",
                                 ".hidden",
                                 "hidden",
                                 ".secret-inside",
                                 "secret-inside",
                                 "linked-dolphin",
                                 "dangling",
                                 "pipe",
                                 "notes.txt",
                                 "plain",
                                 "org.example.Editor.desktop",
                                 "org.removed.App",
                                 "firefox",
                                 "esr",
                                 "../one/applications/org.example.Editor",
                                 "kde/dolphin",
                                 "bin",
                                 "README",
                                 "gone",
                                 "partial",
                                 "vlc_3721",
                                 "spotify/13"}) {
        EXPECT_FALSE(applicationExists(id, desktop.sources)) << id;
    }
}

TEST(Applications, SnapsAreKnownByTheirMountStateOrPackageAndShowTheirRevision) {
    FakeDesktop desktop;
    // The revision is read from the target of spotify's "current" link.
    EXPECT_EQ(installedSnapRevision("spotify", desktop.sources), "13");
    // Snaps known only from state or a package file have no mounted revision; names that are
    // empty, relative or contain a slash give none either.
    for (const std::string name : {"thunderbird", "vlc", "bin", "gone", "", "..", "spotify/13"})
        EXPECT_EQ(installedSnapRevision(name, desktop.sources), std::nullopt) << name;

    // A "current" that is no plain revision name says nothing about the revision.
    const fs::path current = desktop.root / "snap/spotify/current";
    for (const std::string target : {"/snap/spotify/13", "../13", "", "."}) {
        fs::remove(current);
        // An empty link target cannot be made, so for that case a placeholder link is made and
        // then replaced by a real folder.
        fs::create_directory_symlink(target.empty() ? "x" : target, current);
        if (target.empty()) {
            fs::remove(current);
            fs::create_directories(current);  // a folder, not a link
        }
        EXPECT_EQ(installedSnapRevision("spotify", desktop.sources), std::nullopt) << target;
        // Removing "current" before the next pass keeps each case apart.
        fs::remove_all(current);
    }

    // A state that cannot be read or parsed leaves the other two signs.
    for (const std::string state : {"{\"data\": {\"snaps\": [", "[1, 2]", "not json", ""}) {
        writeFile(desktop.root / "snapd/state.json", state);
        // Only the snap known from state alone is lost; spotify is still found by its mount and
        // vlc by its package file.
        EXPECT_FALSE(applicationExists("thunderbird", desktop.sources)) << state;
        EXPECT_TRUE(applicationExists("spotify", desktop.sources)) << state;
        EXPECT_TRUE(applicationExists("vlc", desktop.sources)) << state;
    }
}

TEST(Applications, UnreadableEntriesAndFoldersAreSkipped) {
    FakeDesktop desktop;
    const fs::path one = desktop.root / "one/applications";
    writeFile(one / "locked.desktop", "");
    // Mode 0 makes the entry unreadable for anyone but root.
    chmod((one / "locked.desktop").c_str(), 0);
    writeFile(one / "closed/behind.desktop", "");
    chmod((one / "closed").c_str(), 0);
    // The whole user Flatpak installation becomes unreadable, which should drop com.user.Tool
    // only.
    chmod((desktop.root / "flatpak-user").c_str(), 0);
    // As snapd keeps it: readable by root alone.
    chmod((desktop.root / "snapd/state.json").c_str(), 0600);

    // Permission bits do not bind root, so the checks run as an unprivileged user, and each
    // distinct return code names the check that failed.
    const int code = qivo::test::runAsNobody([&] {
        std::set<std::string> expected = installedInFake;
        expected.erase("com.user.Tool");
        expected.erase("thunderbird");
        if (applicationIDs(desktop.sources) != expected)
            return 1;
        for (const std::string id : {"locked", "closed-behind", "com.user.Tool", "thunderbird"}) {
            if (applicationExists(id, desktop.sources))
                return 2;
        }
        // Entries that stay readable are still found after the unreadable ones are skipped.
        return applicationExists("kde-dolphin", desktop.sources) ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

TEST(Applications, SourcesFollowTheXdgRulesAndDefaults) {
    ScopedVariable home("HOME", "/home/u");
    ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/7");
    {
        // The trailing slash on XDG_DATA_HOME is trimmed before "applications" is appended.
        ScopedVariable data("XDG_DATA_HOME", "/data/home/");
        // From "/a/:relative::/b:/a" the relative and empty items are dropped, "/a/" is trimmed,
        // and the repeated "/a" is kept once, leaving /a and /b after the data home.
        ScopedVariable dirs("XDG_DATA_DIRS", "/a/:relative::/b:/a");
        ScopedVariable system("FLATPAK_SYSTEM_DIR", "/sys-flatpak");
        ScopedVariable user("FLATPAK_USER_DIR", "/user-flatpak");
        const ApplicationSources sources = ApplicationSources::fromEnvironment();
        EXPECT_EQ(sources.applicationFolders,
                  (std::vector<std::string>{"/data/home/applications", "/a/applications",
                                            "/b/applications"}));
        EXPECT_EQ(sources.flatpakInstallations,
                  (std::vector<std::string>{"/sys-flatpak", "/user-flatpak"}));
        // These folders are fixed defaults and come from no variable.
        EXPECT_EQ(sources.processTable, "/proc");
        // Flatpak instances are found under XDG_RUNTIME_DIR.
        EXPECT_EQ(sources.flatpakInstances, "/run/user/7/.flatpak");
        EXPECT_EQ(sources.snapMounts, "/snap");
        EXPECT_EQ(sources.snapState, "/var/lib/snapd/state.json");
        EXPECT_EQ(sources.snapPackages, "/var/lib/snapd/snaps");
    }
    // An unset XDG_DATA_HOME and a relative one must both fall back to HOME/.local/share.
    for (const std::optional<std::string>& relative :
         {std::optional<std::string>(), std::optional<std::string>("data")}) {
        ScopedVariable data("XDG_DATA_HOME", relative);
        // An empty XDG_DATA_DIRS uses the standard pair /usr/local/share and /usr/share.
        ScopedVariable dirs("XDG_DATA_DIRS", std::string());
        // With the Flatpak variables unset, the system and per-user defaults are used.
        ScopedVariable system("FLATPAK_SYSTEM_DIR", std::nullopt);
        ScopedVariable user("FLATPAK_USER_DIR", std::nullopt);
        const ApplicationSources sources = ApplicationSources::fromEnvironment();
        EXPECT_EQ(
            sources.applicationFolders,
            (std::vector<std::string>{"/home/u/.local/share/applications",
                                      "/usr/local/share/applications", "/usr/share/applications"}));
        EXPECT_EQ(sources.flatpakInstallations,
                  (std::vector<std::string>{"/var/lib/flatpak", "/home/u/.local/share/flatpak"}));
    }
}

// Cases cover app-<launcher>-<id>-<suffix>.scope, app-<id>@<instance>.service, decoded escapes
// (\x2d becomes a dash, UTF-8 bytes are rebuilt), an invalid escape kept literally, and units such
// as slices, sessions and other services that give no id.
TEST(Applications, UnitNamesGiveApplicationIds) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"app-gnome-org.gnome.Nautilus-3141.scope", "org.gnome.Nautilus"},
        {"app-org.kde.konsole-5d8fe2f8f9c44b2d.scope", "org.kde.konsole"},
        {"app-gnome-firefox\\x2desr-12.scope", "firefox-esr"},
        {"app-firefox\\x2desr@2.service", "firefox-esr"},
        {"app-KDE-org.kde.dolphin@a1b2.service", "org.kde.dolphin"},
        {"app-org.example.Daemon.service", "org.example.Daemon"},
        {"app-gnome-caf\\xc3\\xa9-9.scope", "caf\xc3\xa9"},
        {"app-gnome-odd\\xZZ-9.scope", "odd\\xZZ"},
        {"app-flatpak-org.mozilla.firefox-77.scope", "org.mozilla.firefox"},
        {"app.slice", std::nullopt},
        {"session-2.scope", std::nullopt},
        {"user@1000.service", std::nullopt},
        {"sshd.service", std::nullopt},
        {"app-.scope", std::nullopt},
        {"app-gnome-org.example.App-1.slice", std::nullopt},
        // Snap apps run in scopes and services named after the snap and its app.
        {"snap.firefox.firefox-2c6ab2a1-2d1e-4e4b-a9a3-7e0a2b0b6f0e.scope", "firefox"},
        {"snap.snap-store.snap-store-41.scope", "snap-store"},
        {"snap.firefox_beta.firefox-9.scope", "firefox_beta"},
        {"snap.lxd.daemon.service", "lxd"},
        {"snap.telegram-desktop.hook.configure-77.scope", "telegram-desktop"},
        {"snap.firefox.scope", std::nullopt},
        {"snap..app-1.scope", std::nullopt},
        {"snap-firefox-2356.mount", std::nullopt},
        {"snapd.service", std::nullopt},
        {"snap.firefox.firefox.socket", std::nullopt},
    };
    // Each unit is checked on its own, and the streamed unit name shows which case failed.
    for (const auto& [unit, id] : cases)
        EXPECT_EQ(applicationIdOfUnit(unit), id) << unit;
}

TEST(Applications, RunningIdsComeFromProcessUnitsAndFlatpakInstances) {
    FakeDesktop desktop;
    const fs::path proc = desktop.root / "proc";
    const std::string user = "/user.slice/user-1000.slice/user@1000.service";
    // A cgroup v2 line: hierarchy 0, empty controller list, then the group path whose last part is
    // the app scope.
    writeFile(proc / "100/cgroup",
              "0::" + user + "/app.slice/app-gnome-org.gnome.Nautilus-3.scope\n");
    // cgroup v1 lists the same unit once per hierarchy.
    writeFile(proc / "101/cgroup", "12:name=systemd:" + user +
                                       "/app.slice/app-firefox\\x2desr@2.service\n"
                                       "0::" +
                                       user + "/app.slice/app-firefox\\x2desr@2.service\n");
    // A process in a sub-group of its scope.
    writeFile(proc / "102/cgroup",
              "0::" + user + "/app.slice/app-org.kde.konsole-ab12.scope/tab\n");
    // Processes without an application id: a login session, a system service, the root group.
    writeFile(proc / "103/cgroup", "0::/user.slice/user-1000.slice/session-2.scope\n");
    // A comm file alone gives no id; only the cgroup path is used.
    writeFile(proc / "103/comm", "sh\n");
    writeFile(proc / "104/cgroup", "0::/system.slice/sshd.service\n");
    writeFile(proc / "105/cgroup", "0::/\n");
    // A process folder without a cgroup file is skipped.
    fs::create_directories(proc / "106");
    // "self" is not a numeric process folder, so its unit must not show up as running.
    writeFile(proc / "self/cgroup", "0::" + user + "/app.slice/app-not.a.Process-1.scope\n");
    // Snap scopes and snap system services both give the snap name.
    writeFile(proc / "107/cgroup", "0::" + user + "/app.slice/snap.telegram.telegram-6a5f.scope\n");
    writeFile(proc / "108/cgroup", "0::/system.slice/snap.lxd.daemon.service\n");

    const fs::path instances = desktop.root / "runtime/.flatpak";
    // The name is read from the [Application] section, with spaces around "=" allowed.
    writeFile(instances / "1234/info",
              "[Application]\nname = org.gnome.Builder\nruntime=runtime/org.gnome.Sdk\n\n"
              "[Instance]\ninstance-id=1234\n");
    // A name outside [Application] is ignored, and the folder below has no info file at all.
    writeFile(instances / "5678/info", "[Instance]\nname=not.an.App\n");
    fs::create_directories(instances / "999");

    EXPECT_EQ(runningApplicationIDs(desktop.sources),
              (std::set<std::string>{"org.gnome.Nautilus", "firefox-esr", "org.kde.konsole",
                                     "org.gnome.Builder", "telegram", "lxd"}));

    // With both folders missing, the result is an empty set rather than an error.
    desktop.sources.processTable = (desktop.root / "no-proc").string();
    desktop.sources.flatpakInstances = (desktop.root / "no-runtime").string();
    EXPECT_EQ(runningApplicationIDs(desktop.sources), std::set<std::string>{});
}
