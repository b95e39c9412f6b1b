/*
 * Tests the desktop FileViewer's reveal against a private D-Bus. PrivateBus starts a dbus-daemon
 * and hands out its address, FakeFileManager claims org.freedesktop.FileManager1 on that bus and
 * records ShowItems calls, and makeDesktopFileViewer is pointed at the same address. A fake
 * xdg-open first on PATH writes the URL it receives to a record file, which openedFolder waits
 * for. The first test expects the file manager alone to be used; the parameterised tests break the
 * path in four ways and expect the containing folder to be opened instead.
 */
#include "platform/file_viewer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/qt_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using platform::RevealOutcome;

namespace {

// A private session bus: a dbus-daemon of our own, stopped when the object goes away.
class PrivateBus {
public:
    // Failures are silent: with no pipe, or when the daemon prints nothing, address() stays empty,
    // which the tests check before using it.
    PrivateBus() {
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            // --print-address=1 makes the daemon write its address to descriptor 1, which is now
            // the pipe.
            dup2(out[1], 1);
            // Quiet about what a root-run daemon may not do (raise its descriptor limit).
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(out[0]);
            close(out[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   static_cast<char*>(nullptr));
            // Reached only if execlp failed; _exit skips atexit handlers and any stdio buffers
            // copied from the parent.
            _exit(127);
        }
        // Closing the write end here lets read return 0 if the daemon dies, instead of blocking.
        close(out[1]);
        std::string line;
        char c;
        // The address is the first line, without its newline.
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        m_address = line;
    }
    ~PrivateBus() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Reaps the daemon so it does not outlive the test as a zombie.
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& address() const { return m_address; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

// org.freedesktop.FileManager1 on its own connection: records each ShowItems call and answers
// it, answers with an error, or never answers.
class FakeFileManager : public QDBusVirtualObject {
public:
    enum class Answer { reply, error, silence };

    // A named connection of its own, apart from the viewer's, so the viewer's calls arrive over
    // the bus like those of any client.
    FakeFileManager(const std::string& address, Answer answer)
        : m_connection(QDBusConnection::connectToBus(QString::fromStdString(address),
                                                     QStringLiteral("fake-file-manager"))),
          m_answer(answer) {
        m_connection.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this);
        // False if the bus is unreachable or the name is already owned.
        m_registered = m_connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~FakeFileManager() override {
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        // The name must match the one given to connectToBus.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    }

    bool registered() const { return m_registered; }
    const QList<QVariantList>& calls() const { return m_calls; }

    QString introspect(const QString&) const override { return {}; }
    // Anything but ShowItems returns false and is left to the library; each ShowItems is recorded
    // before any answer is sent, so silence still counts as one call.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.FileManager1" ||
            message.member() != "ShowItems")
            return false;
        m_calls.push_back(message.arguments());
        if (m_answer == Answer::reply) {
            connection.send(message.createReply());
        } else if (m_answer == Answer::error) {
            connection.send(message.createErrorReply(QStringLiteral("org.example.Failed"),
                                                     QStringLiteral("cannot show")));
        }
        return true;
    }

private:
    QDBusConnection m_connection;
    Answer m_answer;
    bool m_registered = false;
    QList<QVariantList> m_calls;
};

class FileViewerTest : public ::testing::Test {
protected:
    // A fake xdg-open first on PATH records what the desktop's default handler was asked to
    // open. Qt looks the opener up once per process, so every test shares this one.
    static void SetUpTestSuite() {
        const fs::path bin = test::testRoot() / "fake-bin";
        fs::create_directories(bin);
        s_record = test::testRoot() / "xdg-open.log";
        // The record appears whole (written aside, then renamed), so a reader never sees it
        // empty while the script is still writing.
        const std::string record = s_record.native();
        // printf '%s\n' writes the argument as it is, even one with backslashes or a leading dash.
        test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + record +
                                              ".part' && mv '" + record + ".part' '" + record +
                                              "'\n");
        chmod((bin / "xdg-open").c_str(), 0755);
        // Prepended, so the fake is found before any real xdg-open.
        setenv("PATH", (bin.native() + ":" + std::getenv("PATH")).c_str(), 1);
    }
    // Removed before each test so that a record left by an earlier test cannot satisfy
    // openedFolder.
    void SetUp() override { fs::remove(s_record); }

    static std::optional<RevealOutcome> reveal(platform::FileViewer& viewer,
                                               const std::string& path) {
        std::optional<RevealOutcome> outcome;
        // The callback may run later; waitUntil polls for up to 20000 ms, and an empty optional is
        // returned if it never fires.
        viewer.reveal(path, [&](RevealOutcome answer) { outcome = answer; });
        EXPECT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 20000));
        return outcome;
    }

    // The folder the fake xdg-open was asked to open, once it has run.
    static std::string openedFolder() {
        EXPECT_TRUE(test::waitUntil([] { return fs::exists(s_record); }, 20000));
        std::string line = test::readFile(s_record);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        // The record holds a file URL; toLocalFile turns it back into a path for comparison.
        return QUrl(QString::fromStdString(line)).toLocalFile().toStdString();
    }

    inline static fs::path s_record;
    test::TempFolder folder;
};

}  // namespace

TEST_F(FileViewerTest, FileManagerReceivesExactlyTheItemsUri) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    FakeFileManager fileManager(bus.address(), FakeFileManager::Answer::reply);
    ASSERT_TRUE(fileManager.registered());
    // 5000 here against 300 in the fallback tests, where a silent file manager has to give way
    // quickly.
    auto viewer = platform::makeDesktopFileViewer(5000, bus.address());

    // Spaces, reserved characters, composed UTF-8 and a byte that is no UTF-8 at all.
    const std::string item = (folder / "caf\xc3\xa9 #1%?\xff").native();
    EXPECT_EQ(reveal(*viewer, item), RevealOutcome::shownSelected);

    ASSERT_EQ(fileManager.calls().size(), 1);
    const QVariantList arguments = fileManager.calls().front();
    ASSERT_EQ(arguments.size(), 2);
    // Every byte outside the unreserved set is escaped on its own: the space becomes %20, #
    // becomes %23, % becomes %25, ? becomes %3F, and the invalid \xff byte becomes %FF.
    EXPECT_EQ(arguments[0].toStringList(),
              QStringList{QString::fromStdString("file://" + folder.path().native() +
                                                 "/caf%C3%A9%20%231%25%3F%FF")});
    // The second ShowItems argument, the startup id, must be empty.
    EXPECT_EQ(arguments[1].toString(), QString());
    // A reveal through the file manager must not run xdg-open as well.
    EXPECT_FALSE(fs::exists(s_record)) << "the folder was opened as well";
}

// bus says whether a daemon is started; fileManager says how the fake answers, or nullopt for no
// fake at all.
struct FailureCase {
    const char* name;
    bool bus;
    std::optional<FakeFileManager::Answer> fileManager;
};

class FileViewerFallbackTest : public FileViewerTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileViewerFallbackTest, OpensTheContainingFolder) {
    const FailureCase& failure = GetParam();
    std::optional<PrivateBus> bus;
    // A socket path that never exists, used for the no-bus case.
    std::string address = "unix:path=" + (folder / "no-bus").native();
    if (failure.bus) {
        bus.emplace();
        address = bus->address();
    }
    std::optional<FakeFileManager> fileManager;
    if (failure.fileManager)
        fileManager.emplace(address, *failure.fileManager);
    auto viewer = platform::makeDesktopFileViewer(300, address);

    const fs::path item = folder / "sub dir" / "item";
    EXPECT_EQ(reveal(*viewer, item.native()), RevealOutcome::folderOpened);
    // The containing folder goes to xdg-open, not the item, which is never even created.
    EXPECT_EQ(openedFolder(), (folder / "sub dir").native());
    if (fileManager) {
        // The file manager was tried exactly once before the fallback.
        EXPECT_EQ(fileManager->calls().size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FileViewerFallbackTest,
    ::testing::Values(FailureCase{"NoBus", false, std::nullopt},
                      FailureCase{"NoFileManager", true, std::nullopt},
                      FailureCase{"ErrorAnswer", true, FakeFileManager::Answer::error},
                      FailureCase{"NoAnswerInTime", true, FakeFileManager::Answer::silence}),
    [](const auto& info) { return std::string(info.param.name); });
