// One window per edition: a later start of the real program, on a private session bus, hands
// its files and its launcher's token to the window already running, which comes to the front
// with those files in the group that converts them; without a bus every start stands alone.

#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QWindow>

#include "app/file_opener.h"
#include "converter/ui/converter_model.h"
#include "tests/app/private_bus.h"
#include "tests/support/qt_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty address means the daemon did not start or printed no address line; stopping
        // here keeps every later step from dialling a bus that is not there.
        ASSERT_FALSE(bus.address().empty()) << "no private dbus-daemon";
        // Connection names must differ between tests run in one process, because connectToBus with
        // a name already in use returns that existing connection; the static counter yields
        // test-bus-1, test-bus-2 and so on.
        static int count = 0;
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(bus.address()), QStringLiteral("test-bus-%1").arg(++count)));
        ASSERT_TRUE(connection->isConnected());
    }

    // The real program started as `name` in `folder` on the private bus (drawing offscreen);
    // its exit status once it ended by itself (the event loop runs meanwhile), or -1.
    int start(const QString& name, const QStringList& arguments, const fs::path& folder,
              const QString& token = {}) {
        QProcess program;
        // Starts from the test's own environment and overrides only what steers the child: the
        // private bus address, offscreen drawing, and sanitizer options that skip the leak check
        // and abort on error.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QString::fromStdString(bus.address()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           QStringLiteral("detect_leaks=0:abort_on_error=1"));
        // Both launcher token variables are cleared first, so a token inherited from whatever
        // started the test can never reach the running window; only an explicit token is set back.
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        if (!token.isEmpty())
            environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(QString::fromStdString(folder.string()));
        // QIVO_BIN_DIR is a compile-time prefix for the built programs; name picks which edition
        // runs.
        program.start(QStringLiteral(QIVO_BIN_DIR "/") + name, arguments);
        if (!program.waitForStarted())
            return -1;
        // The child's request is answered by the SingleInstance living in this process, so the
        // wait must keep serving it; a blocking waitForFinished here could leave both sides
        // waiting on each other.
        const bool ended =
            test::waitUntil([&program] { return program.state() == QProcess::NotRunning; }, 120000);
        // A child still running after the limit is killed and reaped so that no process outlives
        // the test, and -1 then marks the failure.
        if (!ended) {
            program.kill();
            program.waitForFinished();
            return -1;
        }
        // A crash counts as -1 rather than whatever exit code Qt reports for it.
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    test::PrivateBus bus;
    std::unique_ptr<QDBusConnection> connection;
    test::TempFolder place;
};

// The test process claims the converter's name first, so the started qivo-converter finds a
// primary, passes its request on and is expected to exit with 0.
TEST_F(SingleInstanceTest, ALaterStartHandsItsFilesOverAndEnds) {
    SingleInstance running(QStringLiteral("org.qivo.converter"), *connection);
    ASSERT_EQ(running.claim({}, {}), SingleInstance::Role::primary);
    QSignalSpy opened(&running, &SingleInstance::openRequested);
    QSignalSpy activated(&running, &SingleInstance::activated);

    // Relative names are resolved in the later start's own folder; locations pass as they are.
    fs::create_directories(place / "here");
    // Three forms: a relative name (joined to the child's working folder), an absolute path
    // containing a space, and a file URL whose %20 must arrive decoded as a space.
    const QStringList arguments = {QStringLiteral("one.png"),
                                   QStringLiteral("/elsewhere/two photo.jpg"),
                                   QStringLiteral("file:///tmp/three%20.png")};
    // token-1 travels through XDG_ACTIVATION_TOKEN and comes back as the second argument of
    // openRequested.
    EXPECT_EQ(start(QStringLiteral("qivo-converter"), arguments, place / "here", "token-1"), 0);
    ASSERT_EQ(opened.count(), 1);
    const QString here = QString::fromStdString((place / "here").string());
    EXPECT_EQ(opened[0][0].toStringList(),
              (QStringList{here + "/one.png", "/elsewhere/two photo.jpg", "/tmp/three .png"}));
    EXPECT_EQ(opened[0][1].toString(), "token-1");

    // No files: the window is only asked to come to the front.
    EXPECT_EQ(start(QStringLiteral("qivo"), {}, place.path()), 0);
    // The program named qivo is expected to reach the same converter name; with no token given,
    // activated carries an empty string and openRequested is not emitted a second time.
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toString(), "");
    EXPECT_EQ(opened.count(), 1);
}

// The cleaner edition claims its own bus name; a started qivo-cleaner must find that name and hand
// its token to activated.
TEST_F(SingleInstanceTest, EachEditionHasItsOwnName) {
    SingleInstance cleaner(QStringLiteral("org.qivo.cleaner"), *connection);
    ASSERT_EQ(cleaner.claim({}, {}), SingleInstance::Role::primary);
    QSignalSpy activated(&cleaner, &SingleInstance::activated);
    EXPECT_EQ(start(QStringLiteral("qivo-cleaner"), {}, place.path(), "token-2"), 0);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toString(), "token-2");
}

TEST_F(SingleInstanceTest, TheRunningWindowComesToTheFrontWithTheFiles) {
    // Keeps the application alive if one of the shown windows closes during the test.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (const char* name : {"a.png", "b.jpg"})
        ASSERT_TRUE(image.save(QString::fromStdString((place / name).string())));

    ConverterModel model;
    QWindow window, other;
    for (QWindow* shown : {&window, &other}) {
        shown->resize(100, 100);
        shown->show();
    }
    // Focus starts on the other window, so focus moving to window later shows that the handed-over
    // start brought it forward.
    other.requestActivate();
    ASSERT_TRUE(test::waitUntil([&other] { return QGuiApplication::focusWindow() == &other; }));

    SingleInstance running(QStringLiteral("org.qivo.converter"), *connection);
    ASSERT_EQ(running.claim({}, {}), SingleInstance::Role::primary);
    // Wires the running instance to window and model; the two image files handed over below are
    // expected in the images group, in argument order, with their paths resolved against place.
    answerOtherStarts(running, &window, &model);
    EXPECT_EQ(start(QStringLiteral("qivo-converter"), {"a.png", "b.jpg"}, place.path()), 0);

    EXPECT_TRUE(test::waitUntil([&window] { return QGuiApplication::focusWindow() == &window; }));
    ASSERT_EQ(model.group(), ConvertGroup::images);
    ASSERT_EQ(model.files().size(), 2u);
    EXPECT_EQ(model.files()[0].url, place / "a.png");
    EXPECT_EQ(model.files()[1].url, place / "b.jpg");
}

// The address names a socket that does not exist, so no connection is made and both claims, even
// the one carrying a file, are expected to return alone rather than primary.
TEST_F(SingleInstanceTest, WithoutABusEveryStartStandsAlone) {
    const auto none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                    QStringLiteral("no-bus"));
    SingleInstance first(QStringLiteral("org.qivo.converter"), none);
    SingleInstance second(QStringLiteral("org.qivo.converter"), none);
    EXPECT_EQ(first.claim({}, {}), SingleInstance::Role::alone);
    EXPECT_EQ(second.claim({"file:///a.png"}, {}), SingleInstance::Role::alone);
}

}  // namespace
