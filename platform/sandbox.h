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
#include <utility>
#include <vector>

namespace qivo::platform {

class SandboxHost;

// HOME and TMPDIR of every job in the sandbox: a folder private to the job.
inline constexpr const char* sandboxTemporaryFolder = "/tmp";

// What a job may see and do inside its sandbox. Every sandbox of the program is made from one:
// the worker's, the warm document service's LibreOffice and the document tool's own. Each gets
// the same hardening: no network, its own /proc, /dev and a private /tmp, the system read-only
// (kernel settings included), no capability and none to be gained, no user namespace of its
// own to make, the password hashes hidden; of the user's files only what is named here.
struct SandboxPolicy {
    // A file opened by whoever starts the sandbox and shown read-only inside at this absolute
    // path. When it cannot be opened, nothing is shown there and the program finds it missing.
    std::optional<std::string> input;
    std::vector<std::string> readable;  // more files or folders, read-only, at their own paths
    std::vector<std::string> writable;  // folders the job may change, at their own paths
    // Folders the job may change, each shown at another path inside: {outside, inside}.
    std::vector<std::pair<std::string, std::string>> writableAt;
    // The sandbox ends when the process that started it ends; a service that outlives its
    // starter says no.
    bool endsWithStarter = true;

    // The bubblewrap arguments that build this sandbox, up to and including "--": the input
    // shown from descriptor `inputFd` of bubblewrap (none with -1), and bubblewrap's report in
    // JSON on `statusFd` (none with -1).
    std::vector<std::string> bubblewrapArguments(int inputFd = -1, int statusFd = -1) const;
};

// The environment of a program in the sandbox: nothing of the desktop session, PATH, HOME and
// TMPDIR in the private /tmp, the locale and time zone, the sanitizers' settings, then `extra`
// (NAME=value) on top.
std::vector<std::string> sandboxEnvironment(const std::vector<std::string>& extra = {});

struct SandboxLimits {
    std::uint64_t addressSpace = 0;         // bytes of virtual memory; 0 = unlimited
    std::uint64_t cpuSeconds = 0;           // processor time of each process; 0 = unlimited
    std::chrono::milliseconds deadline{0};  // wall clock from the start; 0 = none
};

struct SandboxJob {
    std::string program;  // absolute path
    std::vector<std::string> arguments;
    SandboxPolicy sandbox;
    // NAME=value entries set for the program on top of the environment it gets: inside the
    // sandbox sandboxEnvironment(), outside it ours.
    std::vector<std::string> environment;
    SandboxLimits limits;
    // Bytes accepted from the report descriptor (3) of the program; a program that writes
    // more is ended. With 0 the program gets no descriptor 3.
    std::size_t reportLimit = 1 << 20;
    // Told the report so far whenever more of it arrived, on the waiting thread; may take
    // bytes off its front (what the program says of its progress before it answers).
    std::function<void(std::string& report)> reportArrived;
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
    sandboxFailed,   // the sandbox could not be set up, or the host could not run the job;
                     // the program never ran
};

struct JobResult {
    JobEnd end = JobEnd::exited;
    int code = 0;
    bool sandboxed = false;
    double cpuSeconds = 0;  // processor time the job used, its helpers included
    std::vector<std::uint8_t> report;
    std::string errors;  // standard error, when captured
    std::string reason;  // with sandboxFailed: why, as a phrase, when it is known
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

    // Starts the host now unless it runs, so that it has its libraries loaded by the time the
    // first job comes. Never throws: a host that cannot start is started again for that job.
    void prepare();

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
// returns is the job's exit status. A job prepared before its turn (see PreparedJob) first
// calls `warm(argc, argv)` there, under the job's limits, while it waits: whatever that does
// must stay inside the sandbox's private /tmp and write nothing to the job's descriptors. Call
// it before anything starts a thread: only a process with one thread may join a sandbox.
int serveSandboxHost(int socket, const std::function<int(int argc, char** argv)>& job,
                     const std::function<void(int argc, char** argv)>& warm = {});

// Runs `job` and waits for its end, collecting what it writes to descriptor 3. Every process of
// the job is gone when this returns. Throws a PlatformError when the job cannot be started.
// Blocks the calling thread: call it from worker threads only.
JobResult runSandboxed(const SandboxJob& job, const StopSignal* stop = nullptr);

// A hosted job made ready before its turn, so that jobs run one after another do not each wait
// for their sandbox: the sandbox built as for any job, the host's fork inside it with the job's
// limits, descriptors and environment, warmed up (see serveSandboxHost) and waiting for the word
// to start. Nothing of the job runs before run(). A job that is not hosted, or cannot be
// sandboxed, is only kept for run(). Every process of it ends when it goes unused.
class PreparedJob {
public:
    // Blocks until the fork waits, preparing fails, `stop` comes or the job's deadline passes;
    // call it from worker threads only.
    explicit PreparedJob(SandboxJob job, const StopSignal* stop = nullptr);
    ~PreparedJob();
    PreparedJob(const PreparedJob&) = delete;
    PreparedJob& operator=(const PreparedJob&) = delete;

    // Whether a fork waits in the job's sandbox.
    bool prepared() const;

    // Tells the waiting fork to run `job` now, when run(job, stop) would, so that the job
    // before need not come back to its caller first; run(job) then only waits for its end.
    // False (and nothing changes) when it would not. Once only.
    bool start(const SandboxJob& job, const StopSignal* stop = nullptr);

    // runSandboxed(job, stop), started from where preparing left it: the waiting fork runs the
    // job when it was prepared for exactly `job` (program, arguments, environment, sandbox,
    // limits, report and host), is still there, and the input and the writable folders are
    // still the ones its sandbox shows; otherwise what was prepared ends and `job` starts
    // anew. The deadline counts from this call, or from start(). Once only.
    JobResult run(const SandboxJob& job, const StopSignal* stop = nullptr);

private:
    struct State;
    bool isFor(const SandboxJob& job) const;
    // Waits for the sandbox of the job that has run to go, on a thread of its own.
    void endInBackground();

    std::unique_ptr<State> m_state;
};

}  // namespace qivo::platform
