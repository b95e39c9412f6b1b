// The window of one edition for the accessibility test (accessibility_test.py), as the program
// shows it (its wording, its real models), with what a person would have around it: a private
// home with a few old caches for the Cleaner to find; for the Converter an open panel that
// answers with a picture and then with a folder for the copies (a screen reader's user picks
// them in the real panel); and a file viewer that reports what it was asked to show on
// standard output ("revealed PATH") instead of opening a file manager.
//
// Usage: qivo_accessibility_host cleaner|converter
// Prints "data FOLDER" (its XDG data folder, where its Trash lies) and "ready" once the window
// is shown; the test ends it with SIGTERM.

#include <unistd.h>
#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/engine_setup.h"
#include "platform/dialogs.h"
#include "platform/file_viewer.h"
#include "platform/qt/wording.h"
#include "tests/support/private_root.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class PrintingFileViewer final : public qivo::platform::FileViewer {
public:
    void reveal(const std::string& path,
                std::function<void(qivo::platform::RevealOutcome)> done) override {
        std::printf("revealed %s\n", path.c_str());
        std::fflush(stdout);
        if (done)
            done(qivo::platform::RevealOutcome::shownSelected);
    }
};

void makeCache(const fs::path& folder) {
    qivo::test::writeFile(folder / "data.bin", std::string(8192, 'c'));
    qivo::test::ageTree(folder, 2 * 86400);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string edition = argc == 2 ? argv[1] : "";
    if (edition != "cleaner" && edition != "converter") {
        std::fprintf(stderr, "usage: %s cleaner|converter\n", argv[0]);
        return 2;
    }
    const bool cleaner = edition == "cleaner";
    const fs::path root = qivo::test::makePrivateRoot();
    const fs::path home = std::getenv("HOME");
    // Drawn as the program draws on this machine.
    qivo::chooseRenderer();

    QApplication application(argc, argv);
    qivo::installWording(application, QLocale::system());
    auto dialogs = std::make_unique<qivo::test::ScriptedDialogs>();
    if (cleaner) {
        makeCache(home / "Library/Caches/com.example.alpha");
        makeCache(home / ".cache/thumbnails");
    } else {
        const fs::path picture = root / "tmp/inputs/picture.png";
        fs::create_directories(picture.parent_path());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(QString::fromStdString(picture.native()));
        const fs::path copies = root / "tmp/copies";
        fs::create_directories(copies);
        dialogs->panelAnswers.push_back(std::vector<std::string>{picture.native()});
        for (int i = 0; i < 4; ++i)
            dialogs->panelAnswers.push_back(std::vector<std::string>{copies.native()});
    }
    qivo::platform::installDialogs(std::move(dialogs));
    qivo::platform::installFileViewer(std::make_unique<PrintingFileViewer>());

    // SIGTERM ends the event loop, so that the private folders are removed.
    static int pipe[2];
    if (::pipe(pipe) != 0)
        return 1;
    std::signal(SIGTERM, [](int) { [[maybe_unused]] auto ignored = ::write(pipe[1], "x", 1); });
    QSocketNotifier stop(pipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &application, &QCoreApplication::quit);

    int status = 1;
    {
        QQmlApplicationEngine engine;
        QQuickWindow* window = qivo::loadMainWindow(engine, cleaner);
        if (window) {
            window->show();
            QTimer::singleShot(0, [] {
                std::printf("data %s\nready\n", std::getenv("XDG_DATA_HOME"));
                std::fflush(stdout);
            });
            status = application.exec();
        }
    }
    qivo::platform::installFileViewer(nullptr);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
