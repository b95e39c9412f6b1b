// The Cleaner model scanning a synthetic home of about 50,000 files: when the first finding
// reaches the main thread, when the scan completes, and the longest gap between main-thread
// timer ticks meanwhile (how long the window would have been unresponsive).

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cleaner/ui/cleaner_model.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // TMPDIR is used only if it is an absolute path, otherwise /tmp. mkdtemp replaces the XXXXXX
    // in place, which is why the path is a writable string.
    std::string base =
        std::string(getenv("TMPDIR") && getenv("TMPDIR")[0] == '/' ? getenv("TMPDIR") : "/tmp") +
        "/qivo-model-bench-XXXXXX";
    if (!mkdtemp(base.data()))
        return 1;
    const fs::path root = base;
    const fs::path home = root / "home";
    // HOME and the XDG folders point into the temporary root, so the model scans only the
    // synthetic home and writes its settings and data there.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // The offscreen platform lets the bench run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::create_directories(root / "tmp");
    // Qt wants its runtime folder private to the user.
    fs::create_directories(root / "runtime");
    chmod((root / "runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);

    // 500 cache folders of 100 files each, two days old.
    const timespec old[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    const std::string block(4096, 'x');
    for (int folder = 0; folder < 500; ++folder) {
        // Odd folder numbers go under Library/Caches and even ones under .cache, giving 250
        // folders in each.
        const fs::path dir = home / (folder % 2 ? "Library/Caches" : ".cache") /
                             ("app" + std::to_string(folder)) / "data";
        fs::create_directories(dir);
        for (int file = 0; file < 100; ++file) {
            const fs::path path = dir / ("f" + std::to_string(file));
            std::ofstream(path) << block;
            // Writing the file updates its times, so the old times are set only after the write;
            // the two entries are the access and modification times.
            utimensat(AT_FDCWD, path.c_str(), old, 0);
        }
        // Creating files inside a folder updates its modification time, so the folder and its
        // parent are dated after their contents.
        utimensat(AT_FDCWD, dir.c_str(), old, 0);
        utimensat(AT_FDCWD, dir.parent_path().c_str(), old, 0);
    }

    QGuiApplication app(argc, argv);
    qivo::CleanerModel model({[] { return std::set<std::string>{}; },
                              [] { return std::set<std::string>{}; },
                              [](const std::string&) { return true; }});
    QElapsedTimer clock;
    qint64 firstFinding = -1, completion = -1, lastTick = 0, longestGap = 0;
    QTimer ticker;
    // Ticks are due every 1 ms, so any longer gap between them is time the main thread spent busy.
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // lastTick starts at 0, which is when the clock starts, so the first gap is counted from
        // the start.
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    QObject::connect(&model, &qivo::CleanerModel::findingsChanged, [&] {
        if (firstFinding < 0 && !model.findings().empty())
            firstFinding = clock.elapsed();
    });
    QObject::connect(&model, &qivo::CleanerModel::busyChanged, [&] {
        // completion < 0 makes only the first finished scan count, and scanned() must also be
        // true.
        if (!model.busy() && completion < 0 && model.scanned()) {
            completion = clock.elapsed();
            app.quit();
        }
    });
    clock.start();
    ticker.start();
    model.scan();
    app.exec();
    // A value of -1 means that event never happened.
    std::printf(
        "bench cleaner-model findings=%zu first_finding_ms=%lld completion_ms=%lld "
        "longest_main_gap_ms=%lld\n",
        model.findings().size(), static_cast<long long>(firstFinding),
        static_cast<long long>(completion), static_cast<long long>(longestGap));
    // This deletes the synthetic home, settings and runtime folder together.
    fs::remove_all(root);
    return 0;
}
