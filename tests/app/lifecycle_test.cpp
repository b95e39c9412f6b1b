#include "app/app_lifecycle.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QThreadPool>
#include <QWindow>
#include <csignal>
#include <filesystem>

#include "app/signal_bridge.h"
#include "cleaner/ui/cleaner_leave_guard.h"
#include "converter/engine/convert_group.h"
#include "converter/engine/result_session.h"
#include "converter/ui/converter_leave_guard.h"
#include "converter/ui/converter_model.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/support/killed_session.h"
#include "tests/support/qt_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;

namespace {

// The buttons of "Save your converted files?".
constexpr int saveResults = 0;
constexpr int discardPreviews = 1;
constexpr int cancel = 2;
// The buttons of "Stop the conversion and quit?".
constexpr int stopAndQuit = 0;
constexpr int keepConverting = 1;

// A Converter model with one converted image waiting to be saved, a shown window the lifecycle
// watches, and a record of how the program would have ended.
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
        QThreadPool::globalInstance()->waitForDone();
        test::spin(10);
    }

    void waitIdle() {
        ASSERT_TRUE(test::waitUntil([this] { return !model.busy(); })) << "the run did not end";
    }

    // One converted image, not saved; returns the session folder holding it.
    fs::path makeUnsavedResult() {
        model.clearResults();
        const fs::path input = place / "picture.png";
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(QString::fromStdString(input.string())));
        model.select(ConvertGroup::images);
        model.add({input});
        model.convert();
        waitIdle();
        EXPECT_TRUE(model.hasUnsaved());
        EXPECT_TRUE(model.sessionFolder().has_value());
        return model.sessionFolder().value_or(fs::path());
    }

    // The model's open question, answered as the user would in the window.
    void answer(int button) {
        ASSERT_TRUE(model.asking()) << "nothing is asked";
        model.answer(button);
    }

    // A conversion that runs for a while (a video re-encoded), once its worker is at work;
    // returns its session folder.
    fs::path startLongConversion() {
        model.clearResults();
        const fs::path input = place / "clip.mkv";
        test::writeVideo(input, 20);
        model.select(ConvertGroup::video);
        model.setFormat("mp4");
        model.add({input});
        model.convert();
        EXPECT_TRUE(test::waitUntil([this] { return model.rowProgress() > 0; }));
        return model.sessionFolder().value_or(fs::path());
    }

    std::string asked() const {
        const auto question = model.question();
        return question ? question->title : std::string();
    }

    std::unique_ptr<AppLifecycle> make(LeaveGuard& guard) {
        auto lifecycle =
            std::make_unique<AppLifecycle>(guard, [this](int status) { exits.push_back(status); });
        lifecycle->watch(&window);
        return lifecycle;
    }

    test::TempFolder place;
    test::ScriptedDialogs* dialogs = nullptr;
    ConverterModel model;
    ConverterLeaveGuard converter{model};
    CleanerLeaveGuard cleaner;
    QWindow window;
    std::vector<int> exits;
};

TEST_F(LifecycleTest, TheCleanerNeverAsks) {
    const fs::path session = makeUnsavedResult();
    auto lifecycle = make(cleaner);

    lifecycle->handleSignal(SIGTERM);  // goes through the window
    EXPECT_FALSE(window.isVisible());
    lifecycle->requestQuit();  // no window left: ends directly
    EXPECT_EQ(exits, std::vector<int>{0});
    lifecycle->commitData(true, [] { ADD_FAILURE() << "the Cleaner cancelled a logout"; });
    lifecycle->willTerminate();

    EXPECT_FALSE(model.asking());
    EXPECT_TRUE(model.hasUnsaved()) << "the Cleaner touched the Converter's results";
    EXPECT_TRUE(fs::exists(session));
}

// The close is refused while the question is open; the window closes once the answer allows.
TEST_F(LifecycleTest, ClosingTheConverterAsksThenClosesOnceAllowed) {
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
        auto lifecycle = make(converter);

        window.close();
        EXPECT_TRUE(window.isVisible()) << "closed before the user answered";
        EXPECT_EQ(asked(), "Save your converted files?");
        EXPECT_TRUE(lifecycle->asking());
        window.close();  // asked again while the question is open: still one question
        EXPECT_TRUE(window.isVisible());

        answer(c.answer);
        EXPECT_FALSE(model.asking());
        EXPECT_FALSE(lifecycle->asking());
        EXPECT_EQ(window.isVisible(), !c.closes);
        EXPECT_EQ(model.hasUnsaved(), !c.closes);
        EXPECT_EQ(fs::exists(session), !c.closes);
        EXPECT_TRUE(exits.empty()) << "the program ends with its last window, not directly";
    }
}

TEST_F(LifecycleTest, WithoutResultsTheConverterLeavesWithoutAsking) {
    auto lifecycle = make(converter);
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(model.asking());
}

// Quitting while a conversion runs asks once whether to stop it: Cancel keeps it running, stop
// ends its worker, clears the session and closes the window.
TEST_F(LifecycleTest, QuittingWhileConvertingAsksToStopTheConversion) {
    const fs::path session = startLongConversion();
    auto lifecycle = make(converter);

    lifecycle->requestQuit();
    EXPECT_EQ(asked(), "Stop the conversion and quit?");
    EXPECT_TRUE(window.isVisible());
    lifecycle->requestQuit();  // asked again while the question is open: still one question
    answer(keepConverting);
    EXPECT_FALSE(model.asking());
    EXPECT_TRUE(window.isVisible());
    const double before = model.rowProgress();
    ASSERT_TRUE(test::waitUntil([&] { return model.rowProgress() > before; }))
        << "the conversion went on";
    EXPECT_TRUE(model.busy());

    window.close();
    EXPECT_EQ(asked(), "Stop the conversion and quit?");
    answer(stopAndQuit);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(exits.empty()) << "the program ends with its last window, not directly";
    EXPECT_EQ(rowStatusText(model.files()[0].state), "Stopped before it was finished");
    EXPECT_FALSE(fs::exists(session));
    waitIdle();
    EXPECT_EQ(rowStatusText(model.files()[0].state), "Stopped before it was finished");
    EXPECT_FALSE(model.hasUnsaved());
}

// A termination signal (the desktop ending, `kill`) waits for nobody's answer while a
// conversion runs: the conversion stops, the session goes and the program ends at once.
TEST_F(LifecycleTest, ATerminationSignalStopsAConversionAndEnds) {
    const fs::path session = startLongConversion();
    auto lifecycle = make(converter);
    SignalBridge bridge({SIGTERM});
    QObject::connect(&bridge, &SignalBridge::received, lifecycle.get(),
                     &AppLifecycle::handleSignal);

    ::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return !exits.empty(); }));
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(model.asking());
    EXPECT_FALSE(fs::exists(session));
    waitIdle();
    EXPECT_FALSE(model.hasUnsaved());
}

// Without a window, quitting ends the program directly once the answer allows it.
TEST_F(LifecycleTest, QuittingWithoutAWindowEndsOnceAllowed) {
    const fs::path session = makeUnsavedResult();
    auto lifecycle = make(converter);
    window.hide();
    lifecycle->requestQuit();
    EXPECT_TRUE(exits.empty());
    answer(discardPreviews);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(fs::exists(session));
}

// A quit while an operation's question is open joins that question: its answer decides both.
TEST_F(LifecycleTest, AQuitJoinsTheQuestionAlreadyOpen) {
    makeUnsavedResult();
    auto lifecycle = make(converter);
    model.setFormat("jpg");
    ASSERT_TRUE(model.asking());
    lifecycle->requestQuit();
    EXPECT_TRUE(window.isVisible());
    answer(discardPreviews);
    EXPECT_EQ(model.format(), "jpg");
    EXPECT_FALSE(window.isVisible());
}

TEST_F(LifecycleTest, TerminationSignalsRunTheSameDecision) {
    const fs::path session = makeUnsavedResult();
    auto lifecycle = make(converter);
    SignalBridge bridge({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&bridge, &SignalBridge::received, lifecycle.get(),
                     &AppLifecycle::handleSignal);

    // SIGHUP asks; refused, the window and the results stay.
    ::raise(SIGHUP);
    ASSERT_TRUE(test::waitUntil([&] { return model.asking(); }));
    answer(cancel);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(fs::exists(session));

    // SIGTERM asks again (a SIGHUP refusal does not make the next signal insist)...
    ::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return model.asking(); }));
    answer(cancel);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(fs::exists(session));
    EXPECT_TRUE(exits.empty());

    // ...and a second SIGTERM after that refusal leaves, clearing the results first.
    ::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return !exits.empty(); }));
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(model.asking());
    EXPECT_FALSE(fs::exists(session));
    EXPECT_FALSE(model.hasUnsaved());
}

// A second SIGINT while the question is still open leaves as well.
TEST_F(LifecycleTest, ASecondInterruptWhileAskingLeaves) {
    const fs::path session = makeUnsavedResult();
    auto lifecycle = make(converter);
    lifecycle->handleSignal(SIGINT);
    ASSERT_TRUE(model.asking());
    EXPECT_TRUE(exits.empty());
    lifecycle->handleSignal(SIGINT);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(fs::exists(session));
    model.answer(discardPreviews);  // answered late, after all: nothing more happens
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(LifecycleTest, LogoutIsCancelledWhileTheUserIsAsked) {
    const fs::path session = makeUnsavedResult();
    auto lifecycle = make(converter);
    int cancelled = 0;

    lifecycle->commitData(true, [&] { ++cancelled; });
    EXPECT_EQ(cancelled, 1);
    answer(cancel);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(fs::exists(session));

    // Asked again, the user lets the results go: the window closes (and the program ends).
    lifecycle->commitData(true, [&] { ++cancelled; });
    EXPECT_EQ(cancelled, 2);
    answer(discardPreviews);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(fs::exists(session));

    // Nothing left to ask: the logout goes on.
    lifecycle->commitData(true, [&] { ++cancelled; });
    EXPECT_EQ(cancelled, 2);
}

// A session that lets nobody be asked still loses nothing on disk: the results go.
TEST_F(LifecycleTest, LogoutWithoutTheUserDiscards) {
    const fs::path session = makeUnsavedResult();
    auto lifecycle = make(converter);
    lifecycle->commitData(false, [&] { ADD_FAILURE() << "cancelled"; });
    EXPECT_FALSE(model.asking());
    EXPECT_FALSE(fs::exists(session));
}

TEST_F(LifecycleTest, TheEndClearsTheResultsOnceMore) {
    const fs::path session = makeUnsavedResult();
    make(converter)->willTerminate();
    EXPECT_FALSE(fs::exists(session));
    EXPECT_FALSE(model.asking());
}

TEST_F(LifecycleTest, LaunchSweepsWhatAKilledProcessLeft) {
    const fs::path left = test::sessionOfAKilledProcess();
    ASSERT_FALSE(left.empty());
    ASSERT_TRUE(fs::exists(left / "row" / "picture-converted.png"));

    make(cleaner)->didFinishLaunching();
    EXPECT_TRUE(fs::exists(left)) << "the Cleaner swept the Converter's sessions";

    make(converter)->didFinishLaunching();
    EXPECT_FALSE(fs::exists(left));
    for (const auto& entry : fs::directory_iterator(ResultSession::defaultBase()))
        ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace
