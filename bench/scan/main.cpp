// Times a whole Cleaner scan of the synthetic home (bench/support/synthetic_home.h) against
// `du -s -B1` of the same folder.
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
#include "bench/support/synthetic_home.h"
#include "cleaner/engine/cleaner_engine.h"

namespace fs = std::filesystem;
using qivo::bench::Run;
using qivo::bench::runChild;
using qivo::bench::secondsSince;

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench scan: %s\n", message.c_str());
    std::exit(1);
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

    const auto buildStart = std::chrono::steady_clock::now();
    qivo::bench::buildSyntheticHome(home);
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
