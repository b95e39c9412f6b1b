// Starts a Qt Quick program and measures the time from exec to its first frame (the scene
// graph's own "frame rendered" log line) and its resident memory at that moment. The render
// loop's first pass often finds no surface to draw on yet and logs a frame of 0 ms, nothing
// rendered and nothing swapped: that one is not the window's first frame.
// Usage: startup_probe PROGRAM [ARGS...]
// Prints: <milliseconds> <resident kB> <peak resident kB>; exits 1 when no frame came in 60 s.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

long statusField(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_probe PROGRAM [ARGS...]\n");
        return 2;
    }
    setenv("QT_LOGGING_RULES", "qt.scenegraph.time.renderloop=true", 1);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return 2;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "startup_probe: cannot start %s\n", argv[1]);
        return 2;
    }
    close(pipeFds[1]);

    std::string seen;
    bool framed = false;
    char buffer[4096];
    while (!framed) {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > std::chrono::seconds(60))
            break;
        pollfd poller{pipeFds[0], POLLIN, 0};
        if (poll(&poller, 1, 100) <= 0)
            continue;
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        seen.append(buffer, static_cast<size_t>(got));
        for (size_t end; !framed && (end = seen.find('\n')) != std::string::npos;) {
            const std::string line = seen.substr(0, end);
            seen.erase(0, end + 1);
            framed = line.find("rame rendered") != std::string::npos &&
                     line.find("in 0ms, sync=0, render=0, swap=0") == std::string::npos;
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long resident = statusField(pid, "VmRSS:");
    const long peak = statusField(pid, "VmHWM:");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(pipeFds[0]);
    if (!framed) {
        std::fprintf(stderr, "startup_probe: %s showed no frame\n", argv[1]);
        return 1;
    }
    std::printf("%lld %ld %ld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                resident, peak);
    return 0;
}
