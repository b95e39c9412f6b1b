#pragma once

// Short-lived helper processes that see only what their job needs. On Linux the confinement is
// bubblewrap: no network, a private /tmp, the system read-only, only the named paths visible,
// every capability dropped; on top of it resource limits and a wall-clock deadline. Where the
// sandbox cannot start (no user namespaces, bubblewrap missing), the job still runs as a
// separate process with the same limits, and sandboxAvailability() says why.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qivo::platform {

// The number bubblewrap's JSON report (--info-fd, --json-status-fd) gives for `key`, e.g.
// "child-pid": the sandbox's first process, which takes everything inside with it when it ends.
// Nothing while the key and a number after it have not arrived.
std::optional<long> sandboxReportNumber(const std::string& text, std::string_view key);

struct SandboxLimits {
    std::uint64_t addressSpace = 0;         // bytes of virtual memory; 0 = unlimited
    std::uint64_t cpuSeconds = 0;           // processor time of each process; 0 = unlimited
    std::chrono::milliseconds deadline{0};  // wall clock from the start; 0 = none
};

struct SandboxJob {
    std::string program;  // absolute path
    std::vector<std::string> arguments;
    // A file opened here and shown read-only inside at this absolute path. When it cannot be
    // opened here, nothing is shown there and the program finds it missing.
    std::optional<std::string> input;
    std::vector<std::string> readable;  // more files or folders, read-only, at their own paths
    std::vector<std::string> writable;  // folders the job may change, at their own paths
    // NAME=value entries set for the program on top of the environment it gets: inside the
    // sandbox a small clean one (PATH, HOME and TMPDIR in the private /tmp, locale, time zone),
    // outside it ours.
    std::vector<std::string> environment;
    SandboxLimits limits;
    // Bytes accepted from the report descriptor (3) of the program; a program that writes
    // more is ended. With 0 the program gets no descriptor 3.
    std::size_t reportLimit = 1 << 20;
    // Collect standard error (its first 64 kB) instead of passing ours on.
    bool captureErrors = false;
    // The bubblewrap program; tests name a missing one to take the unsandboxed path.
    std::string sandboxProgram = "/usr/bin/bwrap";
    // Told the process id that ends the whole job when killed, once the job runs.
    std::function<void(int pid)> started;
};

// Tells a running job to end at once; may be used from any thread.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void stop();
    bool stopped() const { return m_stopped.load(); }
    int descriptor() const { return m_fd; }  // readable once stopped

private:
    int m_fd = -1;
    std::atomic<bool> m_stopped{false};
};

struct SandboxAvailability {
    bool available = false;
    std::string reason;  // when not available: why, as a phrase ("bubblewrap is not installed")
};

// Whether jobs can be sandboxed with this bubblewrap program: asked once per program and
// remembered for the life of the process.
SandboxAvailability sandboxAvailability(const std::string& sandboxProgram = "/usr/bin/bwrap");

enum class JobEnd {
    exited,          // `code` is the exit status
    signalled,       // `code` is the signal that ended the program
    deadline,        // ended by us when the deadline passed
    stopped,         // ended by us when the stop signal came
    reportTooLarge,  // ended by us when the report passed its limit
    sandboxFailed,   // the sandbox could not be set up; the program never ran
};

struct JobResult {
    JobEnd end = JobEnd::exited;
    int code = 0;
    bool sandboxed = false;
    double cpuSeconds = 0;  // processor time the job used, its helpers included
    std::vector<std::uint8_t> report;
    std::string errors;  // standard error, when captured
};

// Runs `job` and waits for its end, collecting what it writes to descriptor 3. Every process of
// the job is gone when this returns. Throws a PlatformError when the job cannot be started.
// Blocks the calling thread: call it from worker threads only.
JobResult runSandboxed(const SandboxJob& job, const StopSignal* stop = nullptr);

}  // namespace qivo::platform
