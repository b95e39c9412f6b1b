#include "converter/engine/result_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/helpers.h"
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
    EXPECT_EQ(ResultSession::defaultBase(),
              fs::path(std::getenv("TMPDIR")) / "QIVO-Converter-Sessions");
    fs::path dir;
    {
        ResultSession session;
        dir = session.directory();
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_EQ(dir.parent_path(), ResultSession::defaultBase());
    }
    EXPECT_FALSE(fs::exists(dir)) << "destruction cleans up";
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
