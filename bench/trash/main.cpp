// Times validating and moving a 100,000-file cache folder to the Trash against `du -s` of an
// identical folder, and how that time splits between the validations, the open-file check
// (lsof +D) and the move.
//
//   qivo_bench_trash [pairs]             build under $TMPDIR (or /tmp), compare, clean up
//   qivo_bench_trash --trash HOME ITEM   one `trash` of ITEM, timed inside (a child's job)
//   qivo_bench_trash --parts HOME ITEM   the same steps one by one, each timed (a child's job)
//
// Everything runs below a temporary folder that is also the children's HOME and
// XDG_DATA_HOME, so the items go to a temporary Trash. Both sides run as child processes,
// alternating which goes first; a fresh pair of folders is built for every pair because the
// move takes one away. Peak memory is each child's maximum resident set size.

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/child_run.h"
#include "cleaner/engine/cleaner_engine.h"
#include "platform/workspace.h"

namespace fs = std::filesystem;
using qivo::bench::median;
using qivo::bench::Run;
using qivo::bench::runChild;
using qivo::bench::secondsSince;

namespace {

constexpr int folders = 1000;
constexpr int filesPerFolder = 100;
timespec g_old;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench trash: %s\n", message.c_str());
    std::exit(1);
}

void writeFolder(const fs::path& folder) {
    fs::create_directories(folder);
    const std::string content(2600, 'q');
    timespec times[2] = {g_old, g_old};
    for (int i = 0; i < filesPerFolder; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%d", i);
        const std::string path = folder.native() + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            fail("cannot create " + path + ": " + std::strerror(errno));
        const size_t size = 100 + static_cast<size_t>(i % 7) * 400;
        if (write(fd, content.data(), size) != static_cast<ssize_t>(size))
            fail("cannot write " + path);
        futimens(fd, times);
        close(fd);
    }
}

int ageEntry(const char* path, const struct stat*, int, FTW*) {
    timespec times[2] = {g_old, g_old};
    utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

// A cache folder of `folders` × `filesPerFolder` files in two levels, all two days old.
void buildItem(const fs::path& item) {
    std::atomic<int> next = 0;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < folders; i = next++) {
                char name[32];
                std::snprintf(name, sizeof name, "d%d/%d", i % 40, i);
                writeFolder(item / name);
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    // Folders last, deepest first: creating their contents changed their dates.
    if (nftw(item.c_str(), ageEntry, 64, FTW_PHYS | FTW_DEPTH) != 0)
        fail("cannot date " + item.native());
}

// The value of "name=" in a child's output.
double valueOf(const std::string& out, const std::string& name) {
    const size_t at = out.find(name + "=");
    if (at == std::string::npos)
        fail("no " + name + " in \"" + out + "\"");
    return std::strtod(out.c_str() + at + name.size() + 1, nullptr);
}

qivo::Finding findingFor(const qivo::CleanerEngine& engine, const fs::path& item) {
    auto finding = engine.finding(item, "Hidden caches", "Benchmark item.", true, {});
    if (!finding)
        fail("no finding for " + item.native());
    return *finding;
}

// What the Cleaner model does for one confirmed item: a fresh engine with default callbacks.
int trashOnce(const fs::path& home, const fs::path& item) {
    const qivo::CleanerEngine engine(home);
    const qivo::Finding finding = findingFor(engine, item);
    try {
        const auto start = std::chrono::steady_clock::now();
        const fs::path moved = engine.trash(finding);
        std::printf("seconds=%.6f\n", secondsSince(start));
        return fs::exists(fs::symlink_status(moved)) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// The steps of `trash`, in its order, each timed on its own.
int partsOnce(const fs::path& home, const fs::path& item) {
    const qivo::CleanerEngine engine(home);
    const qivo::Finding finding = findingFor(engine, item);
    try {
        auto start = std::chrono::steady_clock::now();
        engine.validate(finding);
        const double validate = secondsSince(start);
        start = std::chrono::steady_clock::now();
        if (!qivo::platform::noOpenFiles(item.native()))
            fail("the open-file check did not find the item free");
        const double lsof = secondsSince(start);
        start = std::chrono::steady_clock::now();
        engine.validate(finding);
        const double again = secondsSince(start);
        start = std::chrono::steady_clock::now();
        qivo::platform::moveToTrash(item.native());
        const double move = secondsSince(start);
        std::printf("validate=%.6f lsof=%.6f again=%.6f move=%.6f\n", validate, lsof, again, move);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--trash")
        return trashOnce(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--parts")
        return partsOnce(argv[2], argv[3]);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/qivo-bench-trash-XXXXXX";
    if (!mkdtemp(pattern.data()))
        fail("cannot make a temporary folder");
    const fs::path root = fs::canonical(pattern);
    const fs::path home = root / "home";
    const fs::path data = root / "data";
    fs::create_directories(home / ".cache");
    fs::create_directories(data);
    // The children inherit these: their home and their Trash are the temporary ones.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const double old =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        2 * 86400;
    g_old.tv_sec = static_cast<time_t>(old);
    g_old.tv_nsec = 0;

    const std::string self = fs::canonical("/proc/self/exe").native();
    qivo::bench::Tally tally;
    std::vector<double> shares;
    // Round 0 is the untimed warm-up of both sides.
    for (int round = 0; round <= pairs; ++round) {
        const fs::path ours = home / ".cache" / ("cache-" + std::to_string(round));
        const fs::path theirs = home / ".cache" / ("copy-" + std::to_string(round));
        const auto buildStart = std::chrono::steady_clock::now();
        buildItem(ours);
        buildItem(theirs);
        const double built = secondsSince(buildStart);

        const std::vector<std::string> oursCommand = {self, "--trash", home.native(),
                                                      ours.native()};
        const std::vector<std::string> referenceCommand = {"du", "-s", theirs.native()};
        Run a, b;
        if (round % 2 == 0) {
            a = runChild(oursCommand);
            b = runChild(referenceCommand);
        } else {
            b = runChild(referenceCommand);
            a = runChild(oursCommand);
        }
        if (fs::exists(ours))
            fail("the item was not moved");
        // The breakdown, on the reference's folder, which du left as it was.
        const Run parts = runChild({self, "--parts", home.native(), theirs.native()});
        const double trashSeconds = valueOf(a.out, "seconds");
        const double lsof = valueOf(parts.out, "lsof");
        const double total = valueOf(parts.out, "validate") + lsof + valueOf(parts.out, "again") +
                             valueOf(parts.out, "move");
        fs::remove_all(data / "Trash");

        if (round == 0) {
            std::printf("warm-up (folders built in %.1f s): trash %.3f s, du %.3f s\n", built,
                        trashSeconds, b.seconds);
            continue;
        }
        std::printf("pair %d: trash %.3f s (child %.3f s), du %.3f s; steps: %s", round,
                    trashSeconds, a.seconds, b.seconds, parts.out.c_str());
        std::fflush(stdout);
        tally.add(trashSeconds / b.seconds, a, b);
        shares.push_back(100 * lsof / total);
    }

    std::error_code ec;
    fs::remove_all(root, ec);
    tally.print("trash-vs-du");
    std::printf("bench trash-lsof-share=%.0f%%\n", median(shares));
    return 0;
}
