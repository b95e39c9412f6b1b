#include "app/app_lifecycle.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QThreadPool>
#include <QWindow>
#include <csignal>
#include <filesystem>

#include "app/signal_bridge.h"
#include "converter/engine/convert_group.h"
#include "converter/engine/result_session.h"
#include "converter/ui/converter_model.h"
#include "tests/support/killed_session.h"
#include "tests/support/qt_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;

namespace {

constexpr int saveResults = platform::firstButton;
constexpr int discardPreviews = platform::firstButton + 1;
constexpr int cancel = platform::firstButton + 2;

// The Converter's shared model with one converted image waiting to be saved, a shown window
// the lifecycle watches, and a record of how the program would have ended.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        dialogs = &test::installScriptedDialogs();
        window.resize(200, 100);
        window.show();
    }

    void TearDown() override {
        waitIdle();
        model().clearResults();
        model().clear();
        QThreadPool::globalInstance()->waitForDone();
        test::spin(10);
    }

    static ConverterModel& model() { return ConverterModel::shared(); }

    void waitIdle() {
        ASSERT_TRUE(test::waitUntil([] { return !model().busy(); })) << "the run did not end";
    }

    // One converted image, not saved; returns the session folder holding it.
    fs::path makeUnsavedResult() {
        model().clearResults();
        const fs::path input = place / "picture.png";
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(QString::fromStdString(input.string())));
        model().select(ConvertGroup::images);
        model().add({input});
        model().convert();
        waitIdle();
        EXPECT_TRUE(model().hasUnsaved());
        EXPECT_TRUE(model().sessionFolder().has_value());
        return model().sessionFolder().value_or(fs::path());
    }

    AppLifecycle make(bool cleaner) {
        return AppLifecycle(cleaner, [this](int status) { exits.push_back(status); });
    }

    test::TempFolder place;
    test::ScriptedDialogs* dialogs = nullptr;
    QWindow window;
    std::vector<int> exits;
};

TEST_F(LifecycleTest, TheCleanerNeverAsks) {
    const fs::path session = makeUnsavedResult();
    auto lifecycle = make(true);
    lifecycle.watch(&window);

    EXPECT_TRUE(lifecycle.shouldTerminate());
    lifecycle.handleSignal(SIGTERM);  // goes through the window
    EXPECT_FALSE(window.isVisible());
    lifecycle.requestQuit();  // no window left: ends directly
    EXPECT_EQ(exits, std::vector<int>{0});
    lifecycle.commitData(true, [] { ADD_FAILURE() << "the Cleaner cancelled a logout"; });
    lifecycle.willTerminate();

    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_TRUE(model().hasUnsaved()) << "the Cleaner touched the Converter's results";
    EXPECT_TRUE(fs::exists(session));
}

TEST_F(LifecycleTest, ClosingTheConverterAsksTheModel) {
    struct Case {
        const char* what;
        int answer;
        bool closes;
    };
    const Case cases[] = {
        {"cancel", cancel, false},
        {"save results (the save then asks for a folder)", saveResults, false},
        {"discard previews", discardPreviews, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.show();
        const fs::path session = makeUnsavedResult();
        auto lifecycle = make(false);
        lifecycle.watch(&window);
        dialogs->alerts.clear();
        dialogs->alertAnswers = {c.answer};

        window.close();
        waitIdle();
        ASSERT_EQ(dialogs->alerts.size(), 1u);
        EXPECT_EQ(dialogs->alerts[0].title, "Save your converted files?");
        EXPECT_EQ(window.isVisible(), !c.closes);
        EXPECT_EQ(model().hasUnsaved(), !c.closes);
        EXPECT_EQ(fs::exists(session), !c.closes);
        EXPECT_TRUE(exits.empty());
    }
}

TEST_F(LifecycleTest, WithoutResultsTheConverterLeavesWithoutAsking) {
    auto lifecycle = make(false);
    lifecycle.watch(&window);
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(dialogs->alerts.empty());
}

TEST_F(LifecycleTest, QuittingWhileBusyIsRefused) {
    const fs::path input = place / "picture.png";
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(input.string())));
    model().select(ConvertGroup::images);
    model().add({input});
    auto lifecycle = make(false);
    lifecycle.watch(&window);
    model().convert();  // busy until its worker reports on a later turn of the event loop
    ASSERT_TRUE(model().busy());

    lifecycle.requestQuit();
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].title, "A conversion or save is in progress");
    EXPECT_TRUE(window.isVisible());
    waitIdle();
    EXPECT_TRUE(model().hasUnsaved());
    EXPECT_TRUE(exits.empty());
}

TEST_F(LifecycleTest, TerminationSignalsRunTheSameDecision) {
    const fs::path session = makeUnsavedResult();
    auto lifecycle = make(false);
    lifecycle.watch(&window);
    SignalBridge bridge({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&bridge, &SignalBridge::received, &lifecycle, &AppLifecycle::handleSignal);
    dialogs->alerts.clear();
    dialogs->alertAnswers = {cancel, cancel};

    // SIGHUP asks; refused, the window and the results stay.
    ::raise(SIGHUP);
    ASSERT_TRUE(test::waitUntil([&] { return dialogs->alerts.size() == 1; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(fs::exists(session));

    // SIGTERM asks again (a SIGHUP refusal does not make the next signal insist)...
    ::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return dialogs->alerts.size() == 2; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(fs::exists(session));
    EXPECT_TRUE(exits.empty());

    // ...and a second SIGTERM after that refusal leaves, clearing the results first.
    ::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return !exits.empty(); }));
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(dialogs->alerts.size(), 2u);
    EXPECT_FALSE(fs::exists(session));
    EXPECT_FALSE(model().hasUnsaved());
}

TEST_F(LifecycleTest, LogoutIsCancelledWhenTheUserStays) {
    const fs::path session = makeUnsavedResult();
    auto lifecycle = make(false);
    bool cancelled = false;

    dialogs->alertAnswers = {cancel};
    lifecycle.commitData(true, [&] { cancelled = true; });
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(fs::exists(session));

    cancelled = false;
    dialogs->alertAnswers = {discardPreviews};
    lifecycle.commitData(true, [&] { cancelled = true; });
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(fs::exists(session));

    // A session that lets nobody be asked still loses nothing on disk: the results go.
    const fs::path second = makeUnsavedResult();
    dialogs->alerts.clear();
    lifecycle.commitData(false, [&] { cancelled = true; });
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(LifecycleTest, TheEndClearsTheResultsOnceMore) {
    const fs::path session = makeUnsavedResult();
    make(false).willTerminate();
    EXPECT_FALSE(fs::exists(session));
    EXPECT_TRUE(dialogs->alerts.empty());
}

TEST_F(LifecycleTest, LaunchSweepsWhatAKilledProcessLeft) {
    const fs::path left = test::sessionOfAKilledProcess();
    ASSERT_FALSE(left.empty());
    ASSERT_TRUE(fs::exists(left / "row" / "picture-converted.png"));

    make(true).didFinishLaunching();
    EXPECT_TRUE(fs::exists(left)) << "the Cleaner swept the Converter's sessions";

    make(false).didFinishLaunching();
    EXPECT_FALSE(fs::exists(left));
    for (const auto& entry : fs::directory_iterator(ResultSession::defaultBase()))
        ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace
