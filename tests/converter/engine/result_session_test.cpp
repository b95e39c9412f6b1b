#include "converter/engine/result_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "converter/engine/converter.h"
#include "core/helpers.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::messageOf;
using qivo::test::readFile;
using qivo::test::TempFolder;
using qivo::test::writeFile;

namespace {

std::vector<std::string> sessionsIn(const fs::path& base) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(base)) {
        names.push_back(entry.path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A child process that makes a session in `base`, reports its folder and then either stays
// alive until killed or ends abruptly without cleaning up.
struct Child {
    pid_t pid;
    fs::path directory;
};

Child sessionInChild(const fs::path& base, bool stayAlive) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string path;
        try {
            auto* session = new ResultSession(base);  // never destroyed: the process just ends
            path = session->directory().native() + "\n";
        } catch (...) {
            _exit(3);
        }
        if (write(fds[1], path.data(), path.size()) < 0)
            _exit(2);
        close(fds[1]);
        if (stayAlive)
            pause();
        _exit(0);
    }
    close(fds[1]);
    std::string path;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        path += c;
    close(fds[0]);
    if (!stayAlive)
        waitpid(pid, nullptr, 0);
    return {pid, path};
}

}  // namespace

TEST(ResultSession, MakesAPrivateLockedFolderAndCleansUpOnce) {
    TempFolder place;
    const fs::path base = place / "QIVO-Converter-Sessions";
    const mode_t old = umask(0);
    ResultSession session(base);
    umask(old);
    const fs::path dir = session.directory();
    EXPECT_EQ(dir.parent_path(), base);
    EXPECT_TRUE(dir.filename().native().starts_with("session-"));
    const std::string id = dir.filename().native().substr(8);
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << "upper-case UUID";
    EXPECT_EQ(fm().attributes(base.native()).permissions, 0700u);
    EXPECT_EQ(fm().attributes(dir.native()).permissions, 0700u);
    EXPECT_EQ(fm().attributes((dir / ".lease").native()).permissions, 0600u);
    // The lease is held: nobody else can lock it.
    auto probe = platform::openExisting((dir / ".lease").native());
    EXPECT_FALSE(platform::lockExclusive(probe.get()));

    session.cleanup();
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(platform::lockExclusive(probe.get()));
    fs::create_directory(dir);  // a second cleanup must not act again
    session.cleanup();
    EXPECT_TRUE(fs::exists(dir));
}

TEST(ResultSession, DefaultBaseIsInTheTemporaryFolder) {
    EXPECT_EQ(
        ResultSession::defaultBase(),
        fs::path(std::getenv("TMPDIR")) / ("QIVO-Converter-Sessions-" + std::to_string(geteuid())));
    fs::path dir;
    {
        ResultSession session;
        dir = session.directory();
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_EQ(dir.parent_path(), ResultSession::defaultBase());
    }
    EXPECT_FALSE(fs::exists(dir)) << "destruction cleans up";
}

TEST(ResultSession, EachUserHasTheirOwnBaseSoNeitherBlocksTheOther) {
    // A shared temporary folder, like /tmp: everyone may create, nobody may remove others'.
    TempFolder shared;
    chmod(shared.path().c_str(), 01777);
    const std::string saved = std::getenv("TMPDIR");
    setenv("TMPDIR", shared.path().c_str(), 1);
    // A short tone, made by hand: the audio tool converts it in a process of its own, which a
    // child forked from this one can start as well.
    std::string wav = std::string("RIFF\x64\x06\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24) +
                      std::string("\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\x40\x06\0\0", 20);
    for (int i = 0; i < 800; ++i)
        wav += std::string{static_cast<char>(i * 37), static_cast<char>(i % 64)};
    writeFile(shared / "tone.wav", wav);
    chmod((shared / "tone.wav").c_str(), 0644);
    // Converts in a fresh session; 0 when it worked.
    auto convertOnce = [&] {
        ResultSession session;
        const fs::path target = session.directory() / "tone-converted.aiff";
        converter::convert(shared / "tone.wav", target, ConvertGroup::audio, "aiff", 0.9);
        const auto owner = fm().attributes(session.directory().parent_path().native()).owner;
        return fs::exists(target) && owner == geteuid() ? 0 : 1;
    };
    // The unprivileged user first (its base used to stand in everyone's way), then root, then
    // the other user again while root's base exists.
    EXPECT_EQ(test::runAsNobody(convertOnce), 0);
    EXPECT_EQ(convertOnce(), 0);
    EXPECT_EQ(test::runAsNobody(convertOnce), 0);
    setenv("TMPDIR", saved.c_str(), 1);
    const auto names = sessionsIn(shared.path());
    EXPECT_NE(std::find(names.begin(), names.end(),
                        "QIVO-Converter-Sessions-" + std::to_string(test::nobodyUid())),
              names.end());
    EXPECT_NE(std::find(names.begin(), names.end(),
                        "QIVO-Converter-Sessions-" + std::to_string(geteuid())),
              names.end());
}

TEST(ResultSession, ASessionIsLockedBeforeItTakesASessionName) {
    // Watch the base while a session is made: a "session-" folder must never appear as a new,
    // unlocked folder (a sweep in another process could delete it), only renamed into place.
    TempFolder place;
    const fs::path base = place / "sessions";
    ResultSession first(base);  // the base exists from here on
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, base.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    ResultSession second(base);
    std::vector<std::string> created, renamedInto;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            (event->mask & IN_CREATE ? created : renamedInto).push_back(event->name);
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    const std::string name = second.directory().filename().native();
    EXPECT_EQ(renamedInto, std::vector<std::string>{name});
    for (const auto& entry : created)
        EXPECT_FALSE(entry.starts_with("session-")) << entry;

    // A folder being born is left to its maker by every sweep; one abandoned for long is not.
    writeFile(base / ".birth-young/.lease", "");
    writeFile(base / ".birth-old/.lease", "");
    const double dayAgo = test::now() - 86400;
    test::setModified(base / ".birth-old", dayAgo);
    ResultSession third(base);
    EXPECT_TRUE(fs::exists(base / ".birth-young/.lease"));
    EXPECT_FALSE(fs::exists(base / ".birth-old"));
}

TEST(ResultSession, SweepRemovesStaleSessionsOnlyAndKeepsLiveOnes) {
    TempFolder place;
    const fs::path base = place / "sessions";
    Child live = sessionInChild(base, true);
    Child crashed = sessionInChild(base, false);  // ended without cleaning up
    ASSERT_TRUE(fs::exists(live.directory / ".lease"));
    ASSERT_TRUE(fs::exists(crashed.directory / ".lease"));
    writeFile(base / "session-stale/.lease", "");
    writeFile(base / "session-stale/result.png", "x");
    writeFile(base / "other/.lease", "");                 // name without "session-"
    writeFile(base / "session-nolease/result.png", "x");  // no lease file
    writeFile(place / "outside/.lease", "");
    fs::create_directory_symlink(place / "outside", base / "session-link");

    {
        ResultSession session(base);
        std::vector<std::string> names = sessionsIn(base);
        std::vector<std::string> expected = {"other", "session-link", "session-nolease",
                                             live.directory.filename().native(),
                                             session.directory().filename().native()};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_TRUE(fs::exists(place / "outside/.lease"));
    }
    kill(live.pid, SIGKILL);
    waitpid(live.pid, nullptr, 0);
    ResultSession next(base);  // the killed process's folder is stale now
    EXPECT_FALSE(fs::exists(live.directory));
}

TEST(ResultSession, RefusesABaseFolderThatIsNotSafe) {
    TempFolder place;
    fs::create_directories(place / "real");
    chmod((place / "real").c_str(), 0700);
    fs::create_directory_symlink(place / "real", place / "link");
    fs::create_directories(place / "open");
    chmod((place / "open").c_str(), 0777);
    fs::create_directories(place / "group");
    chmod((place / "group").c_str(), 0770);
    fs::create_directories(place / "foreign");
    chmod((place / "foreign").c_str(), 0700);
    ASSERT_EQ(chown((place / "foreign").c_str(), test::nobodyUid(), static_cast<gid_t>(-1)), 0);

    for (const char* name : {"link", "open", "group", "foreign"}) {
        const fs::path base = place / name;
        EXPECT_EQ(messageOf([&] { ResultSession session(base); }), "Temporary folder is not safe.")
            << name;
    }
    EXPECT_TRUE(fs::is_empty(place / "real"));
    EXPECT_TRUE(fs::is_empty(place / "open"));
    EXPECT_TRUE(fs::is_empty(place / "foreign"));
}

TEST(ResultSession, SaveCopiesWithoutReplacingAndRefusesFilesOutside) {
    TempFolder place;
    ResultSession session(place / "sessions");
    const fs::path dir = session.directory();
    writeFile(dir / "row1/photo-converted.png", "one");
    writeFile(dir / "row2/notes.txt", "two");
    writeFile(place / "secret.txt", "secret");
    fs::create_symlink(place / "secret.txt", dir / "row2/escape.txt");
    const fs::path out = place / "Exports";
    fs::create_directories(out);
    writeFile(out / "notes.txt", "user's own file");
    fs::create_symlink(place / "nowhere", out / "notes-2.txt");  // dangling, still taken

    EXPECT_TRUE(session.save({}, out / "missing-folder").empty());
    auto copies = session.save({dir / "row1/photo-converted.png", dir / "row2/notes.txt"}, out);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], out / "photo-converted.png");
    EXPECT_EQ(copies[1], out / "notes-3.txt");
    EXPECT_EQ(readFile(out / "notes.txt"), "user's own file");
    EXPECT_FALSE(fs::exists(place / "nowhere"));
    EXPECT_EQ(readFile(copies[1]), "two");

    copies = session.save({dir / "row1/photo-converted.png"}, out);
    EXPECT_EQ(copies, std::vector<fs::path>{out / "photo-converted-2.png"});

    const fs::path out2 = place / "Second";
    fs::create_directories(out2);
    const std::string gone = "Preview file is no longer available. Convert again.";
    for (const fs::path& bad : {dir / "row2/escape.txt", dir / "row1/../../../secret.txt",
                                dir / "row1/missing.png", fs::path(place / "secret.txt")}) {
        EXPECT_EQ(
            messageOf([&] {
                session.save({dir / "row2/notes.txt", bad, dir / "row1/photo-converted.png"}, out2);
            }),
            gone)
            << bad;
    }
    // The file before the bad one was copied each time; the one after it never.
    EXPECT_TRUE(fs::exists(out2 / "notes.txt"));
    EXPECT_TRUE(fs::exists(out2 / "notes-4.txt"));
    EXPECT_FALSE(fs::exists(out2 / "photo-converted.png"));
    EXPECT_EQ(readFile(dir / "row2/notes.txt"), "two") << "the session keeps its results";
}
