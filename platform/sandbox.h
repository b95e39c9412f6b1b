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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qivo::platform {

// The number bubblewrap's JSON report (--info-fd, --json-status-fd) gives for `key`, e.g.
// "child-pid": the sandbox's first process, which takes everything inside with it when it ends.
// Nothing while the key and a number after it have not arrived.
std::optional<long> sandboxReportNumber(const std::string& text, std::string_view key);

class SandboxHost;

// HOME and TMPDIR of every job in the sandbox: a folder private to the job.
inline constexpr const char* sandboxTemporaryFolder = "/tmp";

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
    // Folders the job may change, each shown at another path inside: {outside, inside}.
    std::vector<std::pair<std::string, std::string>> writableAt;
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
    // A host that runs `program` for us (see SandboxHost): with one, and the sandbox available,
    // the job is a fork of the host that joins the job's sandbox instead of `program` started
    // anew; everything else about the job is the same.
    std::shared_ptr<SandboxHost> host;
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

// A process of ours, started once, that has a program's libraries loaded already: for each job
// it forks a copy of itself that joins the job's sandbox and runs the job there. The sandbox is
// built by bubblewrap exactly as for any job, around `holdProgram`, a small program that keeps
// it up; the copy joins all its namespaces, drops every capability, may never gain one, takes
// the job's limits, descriptors and environment, and runs the job; ending the sandbox ends it.
// A job then costs the sandbox and a fork instead of the start of a program that links well
// over a hundred libraries. The host itself reads nothing but our requests.
class SandboxHost {
public:
    // `program` started with `arguments` serves as the host (it calls serveSandboxHost on
    // descriptor 3); `holdProgram` is what bubblewrap runs to keep each sandbox up.
    SandboxHost(std::string program, std::vector<std::string> arguments, std::string holdProgram);
    ~SandboxHost();
    SandboxHost(const SandboxHost&) = delete;
    SandboxHost& operator=(const SandboxHost&) = delete;

    const std::string& holdProgram() const { return m_holdProgram; }
    // The host's process id while it runs (for tests), or -1.
    int pid() const;

    // Hands one request and its descriptors to the host, starting it first when it is not
    // running or has ended. Throws a PlatformError when the host cannot be started or reached.
    void send(const std::string& request, const std::vector<int>& descriptors);

private:
    void start();
    void end();

    std::string m_program;
    std::vector<std::string> m_arguments;
    std::string m_holdProgram;
    mutable std::mutex m_mutex;
    int m_pid = -1;
    int m_socket = -1;
};

// The host program's side: serves the jobs arriving on `socket` until it closes. Each job runs
// `job(argc, argv)` in a forked copy of this process inside the job's sandbox, and what it
// returns is the job's exit status. Call it before anything starts a thread: only a process
// with one thread may join a sandbox.
int serveSandboxHost(int socket, const std::function<int(int argc, char** argv)>& job);

// Runs `job` and waits for its end, collecting what it writes to descriptor 3. Every process of
// the job is gone when this returns. Throws a PlatformError when the job cannot be started.
// Blocks the calling thread: call it from worker threads only.
JobResult runSandboxed(const SandboxJob& job, const StopSignal* stop = nullptr);

}  // namespace qivo::platform
