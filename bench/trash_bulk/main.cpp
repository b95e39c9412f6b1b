// Moving 3,000 small old cache folders to the Trash through the Cleaner model (scan, select all,
// move: every item validated, checked for open files and validated again before its own move)
// against `gio trash` of 3,000 identical folders.
//
//   qivo_bench_trash_bulk [pairs]          build under $TMPDIR (or /tmp), compare, clean up
//   qivo_bench_trash_bulk --model ROOT     one scan and move through the model (a child's job)
//
// Everything lies below a temporary folder that is also the children's HOME and XDG_DATA_HOME,
// so both sides move into a temporary Trash. Both sides run as child processes, alternating
// which goes first, on fresh folders each pair. The model's side is timed from the move's start
// to its end (the scan before it is not counted); gio's is its whole run. QIVO_BENCH_CPUS=N runs
// our side on N processors, as a smaller machine would.

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/child_run.h"
#include "cleaner/ui/cleaner_model.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 3000;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench trash-bulk: %s\n", message.c_str());
    std::exit(1);
}

// A small cache folder two days old: two files on top, one in a subfolder.
void writeFolder(const fs::path& folder, const timespec (&old)[2]) {
    fs::create_directories(folder / "sub");
    for (const char* name : {"a.bin", "b.bin", "sub/c.bin"}) {
        const std::string path = (folder / name).native();
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, "cache data", 10) != 10)
            fail("cannot write " + path + ": " + std::strerror(errno));
        futimens(fd, old);
        close(fd);
    }
    utimensat(AT_FDCWD, (folder / "sub").c_str(), old, 0);
    utimensat(AT_FDCWD, folder.c_str(), old, 0);
}

void buildFolders(const fs::path& parent) {
    const timespec old[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    std::atomic<int> next = 0;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < kFolders; i = next++) {
                char name[32];
                std::snprintf(name, sizeof name, "cache-%04d", i);
                writeFolder(parent / name, old);
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
}

int modelSide(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qivo::CleanerModel model;
    QElapsedTimer clock;
    bool moving = false;
    QObject::connect(&model, &qivo::CleanerModel::busyChanged, [&] {
        if (model.busy())
            return;
        if (!moving) {
            if (model.findings().size() != kFolders)
                fail("the scan found " + std::to_string(model.findings().size()) + " items");
            model.selectAll(true);
            moving = true;
            clock.start();
            model.trash();
            return;
        }
        std::printf("seconds=%.3f moved=%zu failed=%d\n", clock.nsecsElapsed() / 1e9,
                    model.history().size(), model.error() ? 1 : 0);
        app.quit();
    });
    model.scan();
    return app.exec();
}

double field(const std::string& out, const std::string& name) {
    const auto at = out.find(name + "=");
    if (at == std::string::npos)
        fail("no " + name + " in \"" + out + "\"");
    return std::stod(out.substr(at + name.size() + 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--model") {
        const fs::path root = argv[2];
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        return modelSide(argc, argv);
    }
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/qivo-bench-trash-bulk-XXXXXX";
    if (!mkdtemp(pattern.data()))
        fail("cannot make a temporary folder");
    const fs::path root = fs::canonical(pattern);
    for (const char* folder : {"home/.cache", "data", "config", "tmp", "other"})
        fs::create_directories(root / folder);
    // gio inherits these: its Trash is the temporary one too.
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    const std::string self = fs::canonical("/proc/self/exe").native();
    std::vector<std::string> ours = {self, "--model", root.native()};
    if (const char* cpus = std::getenv("QIVO_BENCH_CPUS")) {
        std::string list = "0";
        for (int cpu = 1; cpu < std::atoi(cpus); ++cpu)
            list += "," + std::to_string(cpu);
        ours.insert(ours.begin(), {"taskset", "-c", list});
    }
    qivo::bench::Tally tally;
    // Round 0 is the untimed warm-up of both sides.
    for (int round = 0; round <= pairs; ++round) {
        buildFolders(root / "home/.cache");
        buildFolders(root / "other");
        std::vector<std::string> reference = {"gio", "trash"};
        for (int i = 0; i < kFolders; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "cache-%04d", i);
            reference.push_back((root / "other" / name).native());
        }
        qivo::bench::Run a, b;
        if (round % 2 == 0) {
            a = qivo::bench::runChild(ours);
            b = qivo::bench::runChild(reference);
        } else {
            b = qivo::bench::runChild(reference);
            a = qivo::bench::runChild(ours);
        }
        if (field(a.out, "moved") != kFolders || field(a.out, "failed") != 0)
            fail("the model did not move every folder: " + a.out);
        if (!fs::is_empty(root / "other") || !fs::is_empty(root / "home/.cache"))
            fail("a side left folders behind");
        fs::remove_all(root / "data/Trash");
        const double seconds = field(a.out, "seconds");
        if (round == 0) {
            std::printf("warm-up: model %.3f s, gio %.3f s\n", seconds, b.seconds);
            continue;
        }
        std::printf("pair %d: model %.3f s, gio %.3f s\n", round, seconds, b.seconds);
        std::fflush(stdout);
        tally.add(seconds / b.seconds, a, b);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    tally.print(std::getenv("QIVO_BENCH_CPUS") ? "trash-bulk-2threads-vs-gio"
                                               : "trash-bulk-vs-gio");
    return 0;
}
