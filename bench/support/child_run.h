#pragma once

// What the benchmark programs share: running one side of a comparison as a child process,
// timed, with its peak memory and its output, and the median of the pairs.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace qivo::bench {

struct Run {
    double seconds;
    long peakKb;
    std::string out;
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `command` (looked up on PATH) with the current environment; a benchmark cannot go on
// without its child, so a failure ends the program with a message.
inline Run runChild(const std::vector<std::string>& command) {
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "bench: %s: %s\n", command[0].c_str(), what.c_str());
        std::exit(1);
    };
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        fail("cannot start");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail((command.size() > 1 ? command[1] + " " : std::string()) + "failed");
    }
    return {seconds, usage.ru_maxrss, out};
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The pairs of one comparison: their ratios, and the peak memory each side reached.
struct Tally {
    std::vector<double> ratios;
    long oursPeakKb = 0;
    long referencePeakKb = 0;

    void add(double ratio, const Run& ours, const Run& reference) {
        ratios.push_back(ratio);
        oursPeakKb = std::max(oursPeakKb, ours.peakKb);
        referencePeakKb = std::max(referencePeakKb, reference.peakKb);
    }

    // The closing line every benchmark prints; `more` ("name=value …") goes at its end.
    void print(const char* name, const std::string& more = {}) const {
        std::printf("bench %s ratio=%.2f ours_peak_mb=%ld ref_peak_mb=%ld%s%s\n", name,
                    median(ratios), (oursPeakKb + 1023) / 1024, (referencePeakKb + 1023) / 1024,
                    more.empty() ? "" : " ", more.c_str());
    }
};

}  // namespace qivo::bench
