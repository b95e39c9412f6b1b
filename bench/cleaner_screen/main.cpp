// The Cleaner screen streaming a scan of 10,000 findings, against the same scan through the
// model alone. Each side runs in its own child process on one synthetic home, alternating.
//
// The screen side loads the real window (Cleaner edition) and starts a scan from its screen,
// drawing at 60 frames a second as on a display. It prints the longest interval between two
// frames and the longest the main thread was busy (between two ticks of a 1 ms timer), both
// while the findings stream and while the user then scrolls the whole list, re-sorts, filters
// and selects all, and the time from the scan's end to the first frame drawn after it; then, a
// second after the user's last step, how many frames the still window draws in 3 s. Aim: no
// interval above 50 ms, the screen adding at most 20 % to the scan's time (the ratio below), no
// frame from a still window.
//
// Usage: qivo_bench_cleaner_screen [pairs]   (needs a display: bench/cleaner-screen.sh)

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "app/engine_setup.h"
#include "bench/support/child_run.h"
#include "bench/support/synthetic_home.h"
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

// Processor time the calling thread has used, in milliseconds.
long threadCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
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
    const long cpuStart = threadCpuMs();
    model.scan();
    app.exec();
    std::printf("scan_ms=%lld findings=%zu main_cpu_ms=%ld\n",
                static_cast<long long>(clock.elapsed()), model.findings().size(),
                threadCpuMs() - cpuStart);
    return 0;
}

// Longest gaps, in milliseconds, per phase of the screen side.
enum Phase { waiting, streaming, shown, after, done };
struct Gaps {
    std::atomic<long> frameStreaming{0}, frameAfter{0}, mainStreaming{0}, mainAfter{0};
    void note(std::atomic<long>& longest, long gap) {
        long seen = longest.load();
        while (gap > seen && !longest.compare_exchange_weak(seen, gap)) {
        }
    }
};

int screenSide(int argc, char** argv) {
    // Drawn as the program draws on this machine. With OpenGL, frames are drawn on their own
    // thread while the main thread prepares the next, as with a graphics driver.
    if (!qivo::chooseRenderer() && !qEnvironmentVariableIsSet("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "threaded");
    QApplication app(argc, argv);
    QQmlApplicationEngine engine;
    auto* window = qivo::loadMainWindow(engine, true);
    if (!window)
        return 1;
    auto* screen = window->findChild<QQuickItem*>(QStringLiteral("cleanerView"));
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("findingsListView"));
    auto* model = screen ? screen->property("cleaner").value<qivo::CleanerModel*>() : nullptr;
    if (!model || !list)
        return 1;

    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    std::atomic<int> phase{waiting};
    std::atomic<int> frames{0};
    std::atomic<long> firstFrameAfter{-1};
    long stillFrames = -1;
    Gaps gaps;
    Clock::time_point scanStart, scanEnd;
    long mainCpuStart = 0, mainCpuStreaming = 0;
    std::atomic<Clock::rep> scanEndTicks{0};

    // Xvfb has no vertical blank: without one, software rendering would draw hundreds of frames
    // a second and take the processor from the scan. The swap waits for the next 60 Hz tick,
    // as it does on a display.
    Clock::time_point lastFrame{};
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const auto tick = std::chrono::microseconds(16667);
            if (lastFrame != Clock::time_point{} && Clock::now() < lastFrame + tick)
                std::this_thread::sleep_until(lastFrame + tick);
            const auto now = Clock::now();
            const int current = phase.load();
            // A still window draws nothing: the first interval of the scan counts from its start,
            // not from the last frame drawn before it.
            const auto since = current == streaming ? std::max(lastFrame, scanStart) : lastFrame;
            const long gap = lastFrame == Clock::time_point{} ? 0 : ms(now - since);
            lastFrame = now;
            ++frames;
            if (current == streaming)
                gaps.note(gaps.frameStreaming, gap);
            else if (current == after)
                gaps.note(gaps.frameAfter, gap);
            if (current == shown) {
                firstFrameAfter = ms(now - Clock::time_point(Clock::duration(scanEndTicks.load())));
                phase = after;
            }
        },
        Qt::DirectConnection);

    // The main thread's own responsiveness: the longest wait between two 1 ms timer ticks.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    Clock::time_point lastTick = Clock::now();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const int current = phase.load();
        if (current == streaming)
            gaps.note(gaps.mainStreaming, ms(now - lastTick));
        else if (current == after || current == shown)
            gaps.note(gaps.mainAfter, ms(now - lastTick));
        lastTick = now;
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
            list->setProperty("contentY", std::min(end, y + 3000));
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
                model->setCategory({});
                break;
            case 4:
                model->setSmallestFirst(false);
                list->setProperty("contentY", 0);
                break;
            default:
                // The window is left alone: a second to draw the last step, then 3 s counted.
                user.stop();
                phase = done;
                QTimer::singleShot(1000, [&] {
                    const int start = frames.load();
                    QTimer::singleShot(3000, [&, start] {
                        stillFrames = frames.load() - start;
                        app.quit();
                    });
                });
        }
    });

    QObject::connect(model, &qivo::CleanerModel::busyChanged, [&] {
        if (model->busy() || phase != streaming)
            return;
        mainCpuStreaming = threadCpuMs() - mainCpuStart;
        scanEnd = Clock::now();
        scanEndTicks = scanEnd.time_since_epoch().count();
        phase = shown;
        user.start();
    });
    // Start once the window has drawn itself and settled.
    QTimer::singleShot(1000, [&] {
        lastTick = Clock::now();
        ticker.start();
        mainCpuStart = threadCpuMs();
        scanStart = Clock::now();
        phase = streaming;
        model->scan();
    });
    window->show();
    app.exec();
    std::printf(
        "scan_ms=%ld findings=%zu longest_frame_streaming_ms=%ld longest_frame_after_ms=%ld "
        "longest_main_streaming_ms=%ld longest_main_after_ms=%ld shown_after_scan_ms=%ld "
        "main_cpu_streaming_ms=%ld frames=%d still_frames_3s=%ld\n",
        ms(scanEnd - scanStart), model->findings().size(), gaps.frameStreaming.load(),
        gaps.frameAfter.load(), gaps.mainStreaming.load(), gaps.mainAfter.load(),
        firstFrameAfter.load(), mainCpuStreaming, frames.load(), stillFrames);
    return 0;
}

long field(const std::string& out, const std::string& name) {
    const auto at = out.find(name + "=");
    return at == std::string::npos ? -1 : std::stol(out.substr(at + name.size() + 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--model") {
        qivo::bench::useHome(argv[2]);
        return modelSide(argc, argv);
    }
    if (argc >= 3 && std::string(argv[1]) == "--screen") {
        qivo::bench::useHome(argv[2]);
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
    std::map<std::string, long> worst;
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
        for (const char* name : {"longest_frame_streaming_ms", "longest_frame_after_ms",
                                 "longest_main_streaming_ms", "longest_main_after_ms",
                                 "shown_after_scan_ms", "main_cpu_streaming_ms", "still_frames_3s"})
            worst[name] = std::max(worst[name], field(screen.out, name));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    std::printf("bench cleaner-screen findings=%d", kFindings);
    for (const auto& [name, value] : worst)
        std::printf(" %s=%ld", name.c_str(), value);
    std::printf(" (worst of %d runs)\n", pairs);
    tally.print("cleaner-screen-vs-model",
                "max_frame_ms=" + std::to_string(worst["longest_frame_streaming_ms"]));
    return 0;
}
