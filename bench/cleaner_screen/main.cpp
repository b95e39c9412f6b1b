// The Cleaner screen streaming a scan of 10,000 findings, against the same scan through the
// model alone. Each side runs in its own child process on one synthetic home, alternating.
//
// The screen side loads the real window (Cleaner edition) and starts a scan from its screen.
// It renders with Qt Quick's basic render loop, so every frame is prepared on the main thread
// and the interval between two frames shows how long the main thread was kept from drawing.
// It prints the longest interval while the findings stream, the longest while the user then
// scrolls the whole list, re-sorts, filters and selects all, and the time from the scan's end
// to the first frame drawn after it. Aim: no interval above 50 ms, the screen adding at most
// 20 % to the scan's time (the ratio below).
//
// Usage: qivo_bench_cleaner_screen [pairs]   (needs a display, e.g. under xvfb-run)

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/window/engine_setup.h"
#include "bench/support/child_run.h"
#include "cleaner/ui/cleaner_model.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFindings = 10000;

// 10,000 old cache folders of one file each, 1 to 4 blocks, in three known locations.
void makeHome(const fs::path& home) {
    const timespec old[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    const std::string block(4096, 'x');
    for (int i = 0; i < kFindings; ++i) {
        const char* location = i % 10 < 5   ? "Library/Caches"
                               : i % 10 < 8 ? ".cache"
                                            : "Library/Logs";
        const fs::path dir = home / location / ("item" + std::to_string(i));
        fs::create_directories(dir);
        const fs::path file = dir / "data";
        std::ofstream out(file);
        for (int b = 0; b <= i % 4; ++b)
            out << block;
        out.close();
        utimensat(AT_FDCWD, file.c_str(), old, 0);
        utimensat(AT_FDCWD, dir.c_str(), old, 0);
    }
    fs::create_directories(home / "Library/Containers");
}

// The private folders around the home; HOME itself is the synthetic home.
void useHome(const fs::path& root) {
    setenv("HOME", (root / "home").c_str(), 1);
    for (const auto& [name, folder] :
         std::map<std::string, std::string>{{"XDG_CONFIG_HOME", "config"},
                                            {"XDG_DATA_HOME", "data"},
                                            {"XDG_CACHE_HOME", "cache"},
                                            {"XDG_RUNTIME_DIR", "runtime"},
                                            {"TMPDIR", "tmp"}}) {
        fs::create_directories(root / folder);
        setenv(name.c_str(), (root / folder).c_str(), 1);
    }
    chmod((root / "runtime").c_str(), 0700);
}

int modelSide(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    qivo::CleanerModel model;
    QElapsedTimer clock;
    QObject::connect(&model, &qivo::CleanerModel::busyChanged, [&] {
        if (!model.busy())
            app.quit();
    });
    clock.start();
    model.scan();
    app.exec();
    std::printf("scan_ms=%lld findings=%zu\n", static_cast<long long>(clock.elapsed()),
                model.findings().size());
    return 0;
}

int screenSide(int argc, char** argv) {
    qputenv("QSG_RENDER_LOOP", "basic");
    QApplication app(argc, argv);
    QQmlApplicationEngine engine;
    qivo::setUpEngine(engine);
    engine.setInitialProperties({{QStringLiteral("cleaner"), true}});
    engine.load(QUrl(QString::fromLatin1(qivo::mainWindowUrl)));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    auto* screen = window->findChild<QQuickItem*>(QStringLiteral("cleanerView"));
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("findingsListView"));
    auto* model = screen ? screen->property("cleaner").value<qivo::CleanerModel*>() : nullptr;
    if (!model || !list)
        return 1;

    QElapsedTimer clock;
    clock.start();
    enum class Phase { waiting, streaming, shown, after, done } phase = Phase::waiting;
    qint64 lastFrame = -1, scanStart = 0, scanEnd = 0, firstFrameAfter = -1;
    qint64 longestStreaming = 0, longestAfter = 0;
    int frames = 0;

    QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        const qint64 now = clock.elapsed();
        const qint64 interval = lastFrame < 0 ? 0 : now - lastFrame;
        lastFrame = now;
        ++frames;
        if (phase == Phase::streaming)
            longestStreaming = std::max(longestStreaming, interval);
        else if (phase == Phase::after)
            longestAfter = std::max(longestAfter, interval);
        if (phase == Phase::shown && firstFrameAfter < 0) {
            firstFrameAfter = now - scanEnd;
            phase = Phase::after;
        }
    });

    // Afterwards the user scrolls through the whole list, re-sorts, filters and selects all.
    QTimer user;
    user.setInterval(16);
    int step = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        const double end =
            std::max(0.0, list->property("contentHeight").toDouble() - list->height());
        const double y = list->property("contentY").toDouble();
        if (y < end) {
            list->setProperty("contentY", std::min(end, y + 600));
            return;
        }
        switch (step++) {
            case 0:
                model->setSmallestFirst(true);
                break;
            case 1:
                model->setCategory(QStringLiteral("Hidden caches"));
                break;
            case 2:
                model->selectAll(true);
                break;
            case 3:
                model->setCategory(QStringLiteral("All findings"));
                break;
            case 4:
                model->setSmallestFirst(false);
                list->setProperty("contentY", 0);
                break;
            default:
                phase = Phase::done;
                app.quit();
        }
    });

    QObject::connect(model, &qivo::CleanerModel::busyChanged, [&] {
        if (model->busy() || phase != Phase::streaming)
            return;
        scanEnd = clock.elapsed();
        phase = Phase::shown;
        user.start();
    });
    // Start once the window has drawn itself and settled.
    QTimer::singleShot(1000, [&] {
        phase = Phase::streaming;
        lastFrame = -1;
        scanStart = clock.elapsed();
        model->scan();
    });
    window->show();
    app.exec();
    std::printf(
        "scan_ms=%lld findings=%zu longest_frame_streaming_ms=%lld longest_frame_after_ms=%lld "
        "shown_after_scan_ms=%lld frames=%d\n",
        static_cast<long long>(scanEnd - scanStart), model->findings().size(),
        static_cast<long long>(longestStreaming), static_cast<long long>(longestAfter),
        static_cast<long long>(firstFrameAfter), frames);
    return 0;
}

long field(const std::string& out, const std::string& name) {
    const auto at = out.find(name + "=");
    return at == std::string::npos ? -1 : std::stol(out.substr(at + name.size() + 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--model") {
        useHome(argv[2]);
        return modelSide(argc, argv);
    }
    if (argc >= 3 && std::string(argv[1]) == "--screen") {
        useHome(argv[2]);
        return screenSide(argc, argv);
    }

    const int pairs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string base =
        std::string(getenv("TMPDIR") && getenv("TMPDIR")[0] == '/' ? getenv("TMPDIR") : "/tmp") +
        "/qivo-screen-bench-XXXXXX";
    if (!mkdtemp(base.data()))
        return 1;
    const fs::path root = base;
    makeHome(root / "home");

    const std::string self = fs::canonical("/proc/self/exe").native();
    qivo::bench::Tally tally;
    long streaming = 0, after = 0, shown = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        // Alternate which side goes first so neither always finds the caches warmer.
        qivo::bench::Run model, screen;
        if (pair % 2 == 0) {
            model = qivo::bench::runChild({self, "--model", root.native()});
            screen = qivo::bench::runChild({self, "--screen", root.native()});
        } else {
            screen = qivo::bench::runChild({self, "--screen", root.native()});
            model = qivo::bench::runChild({self, "--model", root.native()});
        }
        std::printf("model:  %s", model.out.c_str());
        std::printf("screen: %s", screen.out.c_str());
        if (field(model.out, "findings") != kFindings ||
            field(screen.out, "findings") != kFindings) {
            std::fprintf(stderr, "bench: a side did not find all %d items\n", kFindings);
            return 1;
        }
        tally.add(static_cast<double>(field(screen.out, "scan_ms")) /
                      static_cast<double>(std::max(1L, field(model.out, "scan_ms"))),
                  screen, model);
        streaming = std::max(streaming, field(screen.out, "longest_frame_streaming_ms"));
        after = std::max(after, field(screen.out, "longest_frame_after_ms"));
        shown = std::max(shown, field(screen.out, "shown_after_scan_ms"));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    std::printf(
        "bench cleaner-screen findings=%d longest_frame_streaming_ms=%ld "
        "longest_frame_after_ms=%ld shown_after_scan_ms=%ld (worst of %d runs)\n",
        kFindings, streaming, after, shown, pairs);
    tally.print("cleaner-screen-vs-model");
    return 0;
}
