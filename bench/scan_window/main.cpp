// A scan through the real window (Cleaner edition, on a private X server) of the synthetic home
// (bench/support/synthetic_home.h), leftovers included, against `du -s -B1` of the same home.
// The window's side is timed from the moment the scan starts to the first frame drawn after it
// ended, when the sorted list is on the screen; du's side is its whole run.
//
//   qivo_bench_scan_window [pairs]          build the home under $TMPDIR (or /tmp), compare
//   qivo_bench_scan_window --window ROOT    one scan in the window (what the comparison runs)
//
// Both sides run as child processes, alternating, after one warm-up run each, so that both see
// a warm cache. Needs a display: bench/scan.sh runs it under scripts/with-xvfb.

#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/engine_setup.h"
#include "bench/support/child_run.h"
#include "bench/support/synthetic_home.h"
#include "cleaner/ui/cleaner_model.h"

namespace fs = std::filesystem;

namespace {

int windowSide(int argc, char** argv) {
    qivo::chooseRenderer();
    QApplication app(argc, argv);
    QQmlApplicationEngine engine;
    auto* window = qivo::loadMainWindow(engine, true);
    if (!window)
        return 1;
    auto* screen = window->findChild<QQuickItem*>(QStringLiteral("cleanerView"));
    auto* model = screen ? screen->property("cleaner").value<qivo::CleanerModel*>() : nullptr;
    if (!model)
        return 1;

    // Xvfb has no vertical blank: without one a window that animates would draw hundreds of
    // frames a second and take the processor from the scan. The swap waits for the next 60 Hz
    // tick, as it does on a display.
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastFrame{};
    Clock::time_point start{}, ended{};
    bool done = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const auto tick = std::chrono::microseconds(16667);
            if (lastFrame != Clock::time_point{} && Clock::now() < lastFrame + tick)
                std::this_thread::sleep_until(lastFrame + tick);
            lastFrame = Clock::now();
        },
        Qt::DirectConnection);
    // The first frame after the scan ended shows the sorted list.
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (ended != Clock::time_point{} && !done) {
            done = true;
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const double ending = std::chrono::duration<double>(ended - start).count();
            std::printf("seconds=%.3f scan_end=%.3f findings=%zu\n", seconds, ending,
                        model->findings().size());
            app.quit();
        }
    });
    QObject::connect(model, &qivo::CleanerModel::busyChanged, [&] {
        if (!model->busy() && start != Clock::time_point{}) {
            ended = Clock::now();
            window->requestUpdate();
        }
    });
    // Start once the window has drawn itself and settled, as a person clicks.
    QTimer::singleShot(1000, [&] {
        model->setLeftovers(true);
        start = Clock::now();
        model->scan();
    });
    window->show();
    return app.exec();
}

double field(const std::string& out, const std::string& name) {
    const auto at = out.find(name + "=");
    return at == std::string::npos ? -1 : std::stod(out.substr(at + name.size() + 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--window") {
        qivo::bench::useHome(argv[2]);
        return windowSide(argc, argv);
    }
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/qivo-bench-scan-window-XXXXXX";
    if (!mkdtemp(pattern.data()))
        qivo::bench::synthetic::fail("cannot make a temporary folder");
    const fs::path root = pattern;
    const fs::path home = root / "home";
    fs::create_directories(home);
    const auto buildStart = std::chrono::steady_clock::now();
    qivo::bench::buildSyntheticHome(home);
    std::printf("synthetic home built in %.1f s\n", qivo::bench::secondsSince(buildStart));

    const std::string self = fs::canonical("/proc/self/exe").native();
    const std::vector<std::string> ours = {self, "--window", root.native()};
    const std::vector<std::string> reference = {"du", "-s", "-B1", home.native()};
    const auto warmOurs = qivo::bench::runChild(ours);
    const auto warmReference = qivo::bench::runChild(reference);
    std::printf("window: %s", warmOurs.out.c_str());
    std::printf("du: %s", warmReference.out.c_str());

    qivo::bench::Tally tally;
    for (int i = 0; i < pairs; ++i) {
        qivo::bench::Run a, b;
        if (i % 2 == 0) {
            a = qivo::bench::runChild(ours);
            b = qivo::bench::runChild(reference);
        } else {
            b = qivo::bench::runChild(reference);
            a = qivo::bench::runChild(ours);
        }
        const double seconds = field(a.out, "seconds");
        std::string window = a.out;
        if (!window.empty() && window.back() == '\n')
            window.pop_back();
        std::printf("pair %d: window %s, du %.3f s\n", i + 1, window.c_str(), b.seconds);
        std::fflush(stdout);
        tally.add(seconds / b.seconds, a, b);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    tally.print("scan-window-vs-du");
    return 0;
}
