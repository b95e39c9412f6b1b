// Times a whole Cleaner scan of a synthetic home against `du -s -B1` of the same folder.
//
//   qivo_bench_scan [pairs]          build a home under $TMPDIR (or /tmp), compare, clean up
//   qivo_bench_scan --scan HOME      one scan of HOME (what the comparison runs as a child)
//
// Both sides run as child processes, alternating, after one warm-up run each, so that both
// see a warm cache; peak memory is each child's maximum resident set size.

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

namespace fs = std::filesystem;
using qivo::bench::Run;
using qivo::bench::runChild;
using qivo::bench::secondsSince;

namespace {

constexpr double twoDays = 2 * 86400;
timespec g_old;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench scan: %s\n", message.c_str());
    std::exit(1);
}

// One folder of the synthetic home and how many files go into it.
struct Leaf {
    fs::path folder;
    int files;
    const char* extension;
};

void writeFiles(const Leaf& leaf) {
    fs::create_directories(leaf.folder);
    const std::string content(3000, 'q');
    timespec times[2] = {g_old, g_old};
    for (int i = 0; i < leaf.files; ++i) {
        std::string path = leaf.folder.native() + "/f" + std::to_string(i) + leaf.extension;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            fail("cannot create " + path + ": " + std::strerror(errno));
        const size_t size = 100 + static_cast<size_t>(i % 7) * 400;
        if (write(fd, content.data(), size) != static_cast<ssize_t>(size))
            fail("cannot write " + path);
        futimens(fd, times);
        close(fd);
    }
}

void touchFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create " + path.native());
    close(fd);
}

int ageFolder(const char* path, const struct stat* st, int, FTW*) {
    if (S_ISDIR(st->st_mode) || S_ISREG(st->st_mode)) {
        timespec times[2] = {g_old, g_old};
        utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
    }
    return 0;
}

std::string hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

// About 320,000 files in about 12,800 folders, every entry two days old: application caches,
// an npm cache and three projects (sources, dependencies and their rebuildable caches).
void buildHome(const fs::path& home) {
    std::vector<Leaf> leaves;
    for (int app = 0; app < 64; ++app) {
        for (int part = 0; part < 64; ++part)
            leaves.push_back({home / ".cache" / ("app" + std::to_string(app)) / hex(part), 40, ""});
    }
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 16; ++b)
            leaves.push_back({home / ".npm/_cacache/content-v2/sha512" / hex(a) / hex(b), 20, ""});
        for (int b = 0; b < 8; ++b)
            leaves.push_back({home / ".npm/_cacache/index-v5" / hex(a) / hex(b), 5, ""});
    }
    const fs::path projects = home / "projects";
    for (int i = 0; i < 200; ++i)
        leaves.push_back({projects / "web/src" / ("module" + std::to_string(i)), 10, ".ts"});
    for (int i = 0; i < 1000; ++i)
        leaves.push_back(
            {projects / "web/node_modules/.cache/babel" / hex(i % 256) / std::to_string(i), 30,
             ""});
    for (int i = 0; i < 500; ++i)
        leaves.push_back({projects / "web/.next/cache/webpack" / std::to_string(i), 30, ""});
    for (int i = 0; i < 200; ++i) {
        const fs::path package = projects / "py/lib" / ("pkg" + std::to_string(i));
        leaves.push_back({package, 20, ".py"});
        leaves.push_back({package / "__pycache__", 20, ".pyc"});
    }
    for (int i = 0; i < 300; ++i)
        leaves.push_back(
            {projects / "rust/target/debug/incremental" / ("unit" + std::to_string(i)), 30, ""});

    std::atomic<size_t> next = 0;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < leaves.size(); i = next++)
                writeFiles(leaves[i]);
        });
    }
    for (auto& worker : workers)
        worker.join();
    touchFile(projects / "web/package.json");
    touchFile(projects / "rust/Cargo.toml");
    // Folders last, deepest first: creating their contents changed their dates.
    if (nftw(home.c_str(), ageFolder, 64, FTW_PHYS | FTW_DEPTH) != 0)
        fail("cannot date the synthetic home");
}

int scanOnce(const fs::path& home) {
    qivo::CleanerEngine engine(home, {home / "projects"});
    engine.setApplicationExists([](const std::string&) { return false; });
    const auto report = engine.scan({}, {}, true);
    std::int64_t bytes = 0;
    for (const auto& finding : report.items)
        bytes += finding.size();
    std::printf("findings=%zu bytes=%lld skipped=%ld\n", report.items.size(),
                static_cast<long long>(bytes), report.skipped);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--scan")
        return scanOnce(argv[2]);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/qivo-bench-scan-XXXXXX";
    if (!mkdtemp(pattern.data()))
        fail("cannot make a temporary folder");
    const fs::path home = fs::path(pattern) / "home";
    fs::create_directories(home);
    const double old =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        twoDays;
    g_old.tv_sec = static_cast<time_t>(old);
    g_old.tv_nsec = 0;

    const auto buildStart = std::chrono::steady_clock::now();
    buildHome(home);
    std::printf(
        "synthetic home built in %.1f s\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - buildStart).count());

    const std::string self = fs::canonical("/proc/self/exe").native();
    const std::vector<std::string> ours = {self, "--scan", home.native()};
    const std::vector<std::string> reference = {"du", "-s", "-B1", home.native()};
    const Run warmOurs = runChild(ours);
    const Run warmReference = runChild(reference);
    std::printf("scan: %s", warmOurs.out.c_str());
    std::printf("du: %s", warmReference.out.c_str());

    qivo::bench::Tally tally;
    tally.oursPeakKb = warmOurs.peakKb;
    tally.referencePeakKb = warmReference.peakKb;
    for (int i = 0; i < pairs; ++i) {
        const Run a = runChild(ours);
        const Run b = runChild(reference);
        std::printf("pair %d: scan %.3f s, du %.3f s\n", i + 1, a.seconds, b.seconds);
        tally.add(a.seconds / b.seconds, a, b);
    }

    std::error_code ec;
    fs::remove_all(pattern, ec);
    tally.print("scan-vs-du");
    return 0;
}
