// The program itself, started as each edition on the test's X display with a private HOME and
// TMPDIR: its window appears without the media libraries loaded and gets its icon, the Converter
// sweeps what a killed process left, and a termination signal ends it through the close decision.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "converter/engine/result_session.h"
#include "platform/system.h"
#include "tests/app/private_bus.h"
#include "tests/support/killed_session.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace qivo;

namespace {

// The program started as `name` (a link to it in the build folder), on the session bus at
// `busAddress` (none by default, so every start stands alone).
class Program {
public:
    explicit Program(const std::string& name, const std::string& busAddress = {}) {
        const std::string path = std::string(QIVO_BIN_DIR) + "/" + name;
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (!text.starts_with("QT_QPA_PLATFORM=") && !text.starts_with("ASAN_OPTIONS=") &&
                !text.starts_with("DBUS_SESSION_BUS_ADDRESS="))
                environment.push_back(text);
        }
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" +
                              (busAddress.empty() ? "unix:path=/nonexistent/bus" : busAddress));
        environment.push_back("QT_QPA_PLATFORM=xcb");
        // libxkbcommon-x11 hands strndup unterminated buffers, and Mesa's driver is unloaded
        // before the leak check could name it: memory errors abort, the leak check is off.
        environment.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
        std::vector<char*> envp;
        for (auto& text : environment)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        std::vector<char*> argv = {const_cast<char*>(path.c_str()), nullptr};
        if (::posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
    }
    ~Program() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }

    // The exit status once it ended by itself within `seconds`, or -1.
    int waitForExit(int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
};

// The visible windows of process `pid` with exactly this title, once any appears within
// `seconds` (other tests may show windows with the same title on the same display meanwhile).
std::string windowsOf(pid_t pid, const std::string& title, int seconds) {
    const platform::ProcessResult found =
        platform::runProcess(QIVO_SOURCE_DIR "/tests/support/x-window",
                             {std::to_string(seconds), "--all", "--pid", std::to_string(pid),
                              "--name", "^" + title + "$"});
    return found.status == 0 ? found.out : std::string();
}

bool windowAppears(pid_t pid, const std::string& title, int seconds) {
    return !windowsOf(pid, title, seconds).empty();
}

// Whether the visible window of process `pid` titled `title` carries an icon for the desktop's
// task list (_NET_WM_ICON).
bool windowHasIcon(pid_t pid, const std::string& title) {
    std::istringstream windows(windowsOf(pid, title, 0));
    for (std::string window; windows >> window;) {
        const platform::ProcessResult icon =
            platform::runProcess("/usr/bin/xprop", {"-id", window, "_NET_WM_ICON"});
        if (icon.status == 0 && icon.out.starts_with("_NET_WM_ICON(CARDINAL) = "))
            return true;
    }
    return false;
}

// Whether `condition` holds within `seconds`, looked at every 50 ms.
template <typename Condition>
bool within(int seconds, Condition condition) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// The media libraries (and the module that brings them) mapped into process `pid`: none until
// the first media call, which starting a window never makes.
std::vector<std::string> mediaLibrariesMapped(pid_t pid) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        for (const char* library : {"libqivo-media", "libvips", "libpoppler", "libcairo",
                                    "libavcodec", "libavformat", "libswscale"}) {
            if (line.find(library) != std::string::npos &&
                std::find(found.begin(), found.end(), library) == found.end())
                found.emplace_back(library);
        }
    }
    return found;
}

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "needs an X display: run the tests through scripts/test or scripts/with-xvfb";
    }
};

TEST_F(LaunchTest, TheConverterSweepsAKilledSessionAndEndsOnSigterm) {
    const fs::path left = test::sessionOfAKilledProcess();
    ASSERT_FALSE(left.empty());
    ASSERT_TRUE(fs::exists(left / "row" / "picture-converted.png"));

    Program converter("qivo-converter");
    ASSERT_GT(converter.pid(), 0);
    ASSERT_TRUE(windowAppears(converter.pid(), "QIVO Converter", 180));
    EXPECT_EQ(mediaLibrariesMapped(converter.pid()), std::vector<std::string>{});
    // The icon and the sweep come once the window has drawn, a moment after it appears: the
    // killed session goes, and the sweep's own fresh session with it.
    EXPECT_TRUE(within(60, [&] { return windowHasIcon(converter.pid(), "QIVO Converter"); }));
    const fs::path base = ResultSession::defaultBase();
    EXPECT_TRUE(within(60, [&] { return fs::exists(base) && fs::is_empty(base); }));
    EXPECT_FALSE(fs::exists(left));
    ASSERT_TRUE(fs::exists(base));
    for (const auto& entry : fs::directory_iterator(base))
        ADD_FAILURE() << "left behind: " << entry.path();

    // Nothing unsaved: SIGTERM passes the decision without a question and the program ends.
    ::kill(converter.pid(), SIGTERM);
    EXPECT_EQ(converter.waitForExit(120), 0);
}

TEST_F(LaunchTest, TheCleanerOpensItsWindowAndEndsOnSigint) {
    const fs::path left = test::sessionOfAKilledProcess();
    ASSERT_FALSE(left.empty());

    Program cleaner("qivo-cleaner");
    ASSERT_GT(cleaner.pid(), 0);
    ASSERT_TRUE(windowAppears(cleaner.pid(), "QIVO Cleaner", 180));
    EXPECT_TRUE(within(60, [&] { return windowHasIcon(cleaner.pid(), "QIVO Cleaner"); }));
    EXPECT_TRUE(fs::exists(left)) << "the Cleaner swept the Converter's sessions";
    EXPECT_EQ(mediaLibrariesMapped(cleaner.pid()), std::vector<std::string>{});
    ::kill(cleaner.pid(), SIGINT);
    EXPECT_EQ(cleaner.waitForExit(120), 0);
    fs::remove_all(left);
}

TEST_F(LaunchTest, OneWindowPerEditionOnASessionBusAndOneEachWithout) {
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    Program first("qivo-converter", bus.address());
    ASSERT_TRUE(windowAppears(first.pid(), "QIVO Converter", 180));
    // The window answers the desktop's call once its start is done (a busy machine may take a
    // while to get there).
    bool answers = false;
    for (int i = 0; i < 180 && !answers; ++i) {
        answers = platform::runProcess(
                      "/usr/bin/env", {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "gdbus", "call",
                                       "--session", "--timeout", "1", "--dest",
                                       "org.qivo.converter", "--object-path", "/org/qivo/converter",
                                       "--method", "org.freedesktop.Application.Activate", "{}"})
                      .status == 0;
    }
    ASSERT_TRUE(answers) << "the window never answered org.freedesktop.Application.Activate";
    Program second("qivo-converter", bus.address());
    EXPECT_EQ(second.waitForExit(120), 0) << "the second start did not hand over and end";
    // The other edition has a window of its own.
    Program cleaner("qivo-cleaner", bus.address());
    EXPECT_TRUE(windowAppears(cleaner.pid(), "QIVO Cleaner", 180));

    // Without a bus, a second start opens its own window.
    Program alone("qivo-converter");
    EXPECT_TRUE(windowAppears(alone.pid(), "QIVO Converter", 180));
    for (Program* program : {&first, &cleaner, &alone}) {
        ::kill(program->pid(), SIGTERM);
        EXPECT_EQ(program->waitForExit(120), 0);
    }
}

}  // namespace
