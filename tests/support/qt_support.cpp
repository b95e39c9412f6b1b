/*
 * Registers a gtest global environment that creates a single offscreen QGuiApplication before any
 * test runs and destroys it after all tests have run. Also provides waits that pump the event
 * loop, and installs ScriptedDialogs as the program's dialogs.
 */
#include "tests/support/qt_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "tests/support/scripted_dialogs.h"

namespace qivo::test {
namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // An overwrite flag of 0 keeps a platform that is already set.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);  // unless a test program asks for another
        static int argc = 1;
        static char name[] = "qivo-tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};

// Registration runs during static initialisation, and gtest takes ownership of the environment.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // A condition that already holds returns true at once, with no events processed.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from running at full CPU when no events are pending.
        QThread::msleep(1);
    }
    return true;
}

void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

ScriptedDialogs& installScriptedDialogs() {
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // The reference is taken before the move empties dialogs.
    ScriptedDialogs& reference = *dialogs;
    platform::installDialogs(std::move(dialogs));
    return reference;
}

}  // namespace qivo::test
