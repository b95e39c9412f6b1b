// Sandboxed jobs: the one sandbox policy turned into bubblewrap's command line, the probe that
// tells whether it can run here, and a job's life from start to a clean end. A job is its pipes
// and their readers, one of two launchers (bubblewrap starts the program, or a fork of the
// sandbox host joins the finished sandbox), one wait for its events, its deadline and its stop,
// and one reading of how it ended.

#include "platform/sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "platform/linux/child_spawn.h"
#include "platform/linux/sandbox_host.h"
#include "platform/system.h"

extern char** environ;

namespace qivo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptors of the child: the report, and for bubblewrap the input and its status.
constexpr int reportFd = 3;
constexpr int inputFd = 4;
constexpr int statusFd = 5;
constexpr std::size_t errorsKept = 64 * 1024;

bool exists(const char* path) {
    struct stat info {};
    return ::lstat(path, &info) == 0;
}

std::string environmentName(std::string_view entry) {
    return std::string(entry.substr(0, entry.find('=')));
}

// Sanitizer builds name their suppression files in these variables; the file must be readable
// inside for the sanitizer to start at all.
constexpr const char* sanitizerVariables[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"};

std::vector<std::string> suppressionFiles() {
    std::vector<std::string> files;
    for (const char* name : sanitizerVariables) {
        const char* value = std::getenv(name);
        if (!value)
            continue;
        std::string_view options(value);
        for (size_t at = options.find("suppressions="); at != std::string_view::npos;
             at = options.find("suppressions=", at + 1)) {
            std::string_view rest = options.substr(at + 13);
            rest = rest.substr(0, rest.find(':'));
            if (!rest.empty() && rest[0] == '/')
                files.emplace_back(rest);
        }
    }
    return files;
}

// The entries of our environment that `keep` accepts, with `extra` (NAME=value) set on top, as
// NAME=value entries ordered by name.
std::vector<std::string> environmentOf(std::map<std::string, std::string> entries,
                                       const std::function<bool(const std::string&)>& keep,
                                       const std::vector<std::string>& extra) {
    for (char** entry = environ; *entry; ++entry) {
        const std::string name = environmentName(*entry);
        if (keep(name))
            entries[name] = *entry;
    }
    for (const auto& entry : extra)
        entries[environmentName(entry)] = entry;
    std::vector<std::string> result;
    for (auto& [name, entry] : entries)
        result.push_back(std::move(entry));
    return result;
}

std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& extra) {
    return environmentOf(
        {}, [](const std::string&) { return true; }, extra);
}

// Which file a name or a descriptor leads to.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return Identity{info.st_dev, info.st_ino};
}

std::optional<Identity> identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return Identity{info.st_dev, info.st_ino};
}

UniqueFd pidDescriptor(pid_t pid) {
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool readable(const UniqueFd& fd) {
    pollfd entry{fd.get(), POLLIN, 0};
    return fd && ::poll(&entry, 1, 0) == 1;
}

// When a job's time is up, counted from now.
std::optional<Clock::time_point> deadlineOf(const SandboxJob& job) {
    return job.limits.deadline.count() > 0 ? std::optional(Clock::now() + job.limits.deadline)
                                           : std::nullopt;
}

double cpuSecondsOf(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// --- the pipes and their readers ---------------------------------------------------------------

// Reads what is there without waiting, into `into` up to `limit` bytes (more sets `overflow`);
// false once the writers are all gone (the descriptor is then closed).
bool readAvailable(UniqueFd& fd, std::string& into, std::size_t limit, bool& overflow,
                   bool keepBeginning = false) {
    char buffer[65536];
    while (fd) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            const size_t room = limit - std::min(into.size(), limit);
            if (static_cast<size_t>(n) > room && !keepBeginning) {
                overflow = true;
                return false;
            }
            into.append(buffer, std::min(static_cast<size_t>(n), room));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        fd.reset();
    }
    return false;
}

// bubblewrap's report on --json-status-fd: one JSON object a line, the first once the sandbox
// stands (its first process and the namespaces it made), the last once its program has ended.
class BubblewrapStatus {
public:
    void add(const std::string& text) {
        m_pending += text;
        for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            const auto line =
                nlohmann::json::parse(m_pending.begin(), m_pending.begin() + static_cast<long>(end),
                                      nullptr, /*allow_exceptions=*/false);
            m_pending.erase(0, end + 1);
            if (!line.is_object())
                continue;
            if (const auto pid = line.find("child-pid");
                pid != line.end() && pid->is_number_integer() && pid->get<long>() > 0)
                childPid = static_cast<pid_t>(pid->get<long>());
            if (line.contains("cgroup-namespace"))
                cgroupNamespace = true;
            if (const auto code = line.find("exit-code");
                code != line.end() && code->is_number_integer())
                exitCode = code->get<int>();
        }
    }

    std::optional<pid_t> childPid;  // the sandbox's first process: everything inside ends with it
    bool cgroupNamespace = false;
    std::optional<int> exitCode;  // the program's exit status, or 128 + the signal that ended it

private:
    std::string m_pending;
};

// The pipes a job writes into and what has been read from them: its report (descriptor 3), its
// standard error when captured, and bubblewrap's status.
class JobOutput {
public:
    explicit JobOutput(const SandboxJob& job)
        : m_reportLimit(job.reportLimit), m_reportArrived(job.reportArrived) {
        if (job.reportLimit > 0)
            report = makePipe(true);
        if (job.captureErrors)
            errors = makePipe(true);
        status = makePipe(true);
    }

    void watch(std::vector<pollfd>& fds) const {
        for (const Pipe* pipe : {&report, &errors, &status})
            if (pipe->read)
                fds.push_back({pipe->read.get(), POLLIN, 0});
    }

    // Reads whatever has arrived; false once the report has passed its limit.
    bool read() {
        std::string text;
        bool ignored = false;
        readAvailable(status.read, text, 1 << 16, ignored);
        bubblewrap.add(text);
        readAvailable(errors.read, errorText, errorsKept, ignored, true);
        const size_t before = reportBytes.size();
        readAvailable(report.read, reportBytes, m_reportLimit, overflow);
        if (m_reportArrived && !overflow && reportBytes.size() != before)
            m_reportArrived(reportBytes);
        return !overflow;
    }

    Pipe report, errors, status;
    std::string reportBytes;
    std::string errorText;
    BubblewrapStatus bubblewrap;
    bool overflow = false;

private:
    std::size_t m_reportLimit;
    std::function<void(std::string&)> m_reportArrived;
};

// How the program of a job ended by its own account (exited, signalled), or that it never ran.
struct Ending {
    JobEnd end = JobEnd::sandboxFailed;
    int code = 0;
    double cpuSeconds = 0;
    std::string reason;
};

Ending ended(JobEnd end, int code) {
    Ending ending;
    ending.end = end;
    ending.code = code;
    return ending;
}

Ending fromWaitStatus(int status) {
    return WIFSIGNALED(status) ? ended(JobEnd::signalled, WTERMSIG(status))
                               : ended(JobEnd::exited, WEXITSTATUS(status));
}

// --- the two launchers --------------------------------------------------------------------------

class Launch {
public:
    virtual ~Launch() = default;
    // Adds what the wait watches besides the job's output.
    virtual void watch(std::vector<pollfd>& fds) const = 0;
    // Moves on after the wait woke up; true once the job is over.
    virtual bool advance(JobOutput& output) = 0;
    // Ends the job: at once when `kill`, else once it is over by itself; returns when every
    // process of it is gone.
    virtual void end(bool kill) = 0;
    virtual Ending ending(const JobOutput& output) const = 0;
};

// bubblewrap starts the program in the sandbox; without a sandbox the program is started as it
// is, with the same limits.
class DirectLaunch : public Launch {
public:
    DirectLaunch(const SandboxJob& job, JobOutput& output, bool sandboxed)
        : m_job(job), m_sandboxed(sandboxed) {
        ChildPlan plan;
        UniqueFd input;
        if (sandboxed) {
            // The input is opened here, following the name as the user gave it, and shown inside
            // as that open file: what runs inside never resolves the name itself.
            if (job.sandbox.input)
                input = UniqueFd(::open(job.sandbox.input->c_str(), O_PATH | O_CLOEXEC));
            plan.executable = job.sandboxProgram;
            plan.arguments = job.sandbox.bubblewrapArguments(input ? inputFd : -1, statusFd);
            plan.arguments.push_back(job.program);
            plan.environment = sandboxEnvironment(job.environment);
            if (input)
                plan.descriptors.push_back({inputFd, input.get()});
            plan.descriptors.push_back({statusFd, output.status.write.get()});
        } else {
            plan.executable = job.program;
            plan.environment = inheritedEnvironment(job.environment);
        }
        plan.arguments.insert(plan.arguments.end(), job.arguments.begin(), job.arguments.end());
        if (output.report.write)
            plan.descriptors.push_back({reportFd, output.report.write.get()});
        if (output.errors.write)
            plan.descriptors.push_back({STDERR_FILENO, output.errors.write.get()});
        plan.addressSpace = job.limits.addressSpace;
        plan.cpuSeconds = job.limits.cpuSeconds;
        m_pid = spawnChild(plan);
        for (Pipe* pipe : {&output.report, &output.errors, &output.status})
            pipe->write.reset();
        m_process = pidDescriptor(m_pid);
        if (!sandboxed && job.started)
            job.started(m_pid);
    }

    void watch(std::vector<pollfd>& fds) const override {
        fds.push_back({m_process.get(), POLLIN, 0});
    }

    bool advance(JobOutput& output) override {
        if (m_sandboxed && !m_inside && output.bubblewrap.childPid) {
            m_inside = pidDescriptor(*output.bubblewrap.childPid);
            if (m_job.started)
                m_job.started(*output.bubblewrap.childPid);
        }
        return readable(m_process);
    }

    void end(bool kill) override {
        if (kill) {
            if (m_inside) {
                // The sandbox's first process takes everything inside with it; bubblewrap then
                // ends by itself once it has seen that.
                ::syscall(SYS_pidfd_send_signal, m_inside.get(), SIGKILL, nullptr, 0);
            } else if (m_sandboxed) {
                ::kill(-m_pid, SIGKILL);
            } else {
                killTree(m_pid);
            }
        }
        rusage usage{};
        while (::wait4(m_pid, &m_status, 0, &usage) < 0 && errno == EINTR) {
        }
        m_cpuSeconds = cpuSecondsOf(usage);
        if (m_inside) {
            pollfd gone{m_inside.get(), POLLIN, 0};
            ::poll(&gone, 1, -1);
        }
        // Whatever an unsandboxed program left behind in its process group goes with it.
        if (!m_sandboxed)
            ::kill(-m_pid, SIGKILL);
    }

    Ending ending(const JobOutput& output) const override {
        if (!m_sandboxed) {
            Ending ending = fromWaitStatus(m_status);
            ending.cpuSeconds = m_cpuSeconds;
            return ending;
        }
        // bubblewrap reports how its program ended; without that line the program never ran.
        Ending ending;
        if (const auto code = output.bubblewrap.exitCode)
            ending =
                *code > 128 ? ended(JobEnd::signalled, *code - 128) : ended(JobEnd::exited, *code);
        else
            ending.code = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 0;
        ending.cpuSeconds = m_cpuSeconds;
        return ending;
    }

private:
    const SandboxJob& m_job;
    bool m_sandboxed;
    pid_t m_pid = -1;
    UniqueFd m_process;
    UniqueFd m_inside;
    int m_status = 0;
    double m_cpuSeconds = 0;
};

// bubblewrap builds the sandbox around the hold program; once that runs, the sandbox is complete
// and a fork of the host joins it, sets the job up and waits on the start socket. The job's
// report and errors come straight from the fork; its end comes on a pipe of its own.
class HostedLaunch : public Launch {
public:
    // With `atOnce` the job runs as soon as its fork is set up; otherwise the fork warms up and
    // waits for start().
    HostedLaunch(const SandboxJob& job, JobOutput& output, bool atOnce)
        : m_job(job), m_atOnce(atOnce) {
        UniqueFd input;
        if (job.sandbox.input) {
            input = UniqueFd(::open(job.sandbox.input->c_str(), O_PATH | O_CLOEXEC));
            if (input)
                m_input = identityOf(input.get());
        }
        SandboxPolicy policy = job.sandbox;
        policy.readable.push_back(job.host->holdProgram());
        // A job prepared on one thread may run on another, after the first has ended: its
        // sandbox must not end with that thread. The hold program still ends it once we no
        // longer read its descriptor, at the latest when the program ends.
        if (!atOnce)
            policy.endsWithStarter = false;
        m_ready = makePipe(true);
        m_done = makePipe(true);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw PlatformError(
                errno, std::string("Could not start the sandbox: ") + std::strerror(errno) + ".");
        m_start = UniqueFd(pair[0]);
        m_startTheirs = UniqueFd(pair[1]);
        ::fcntl(m_start.get(), F_SETFL, O_NONBLOCK);
        ChildPlan plan;
        plan.executable = job.sandboxProgram;
        plan.arguments = policy.bubblewrapArguments(input ? inputFd : -1, statusFd);
        plan.arguments.push_back(job.host->holdProgram());
        plan.environment = sandboxEnvironment(job.environment);
        plan.descriptors.push_back({reportFd, m_ready.write.get()});
        if (input)
            plan.descriptors.push_back({inputFd, input.get()});
        plan.descriptors.push_back({statusFd, output.status.write.get()});
        // The job's limits are the joined fork's: the hold program needs none.
        plan.life = atOnce ? ChildPlan::Life::endsWithCaller : ChildPlan::Life::outlivesCaller;
        m_pid = spawnChild(plan);
        m_ready.write.reset();
        output.status.write.reset();
        m_bubblewrap = pidDescriptor(m_pid);
    }

    // The host could not be reached: nothing ran, and the program is to be started anew.
    bool unreachable() const { return m_unreachable; }
    // The fork is set up in the sandbox and waits for start().
    bool waiting() const { return m_waiting && !m_started; }
    // The input the sandbox shows (nothing when it could not be opened).
    const std::optional<Identity>& input() const { return m_input; }

    // Tells the waiting fork to run the job; false when it is gone (nothing of the job ran).
    bool start() {
        if (!waiting() || readable(m_done.read))
            return false;
        const char word = 'g';
        if (::send(m_start.get(), &word, 1, MSG_NOSIGNAL) != 1)
            return false;
        m_started = true;
        if (m_job.started)
            m_job.started(*m_childPid);
        return true;
    }

    void watch(std::vector<pollfd>& fds) const override {
        // Once the sandbox stands, the hold program keeps its end open for as long as it runs.
        if (m_ready.read && !m_isReady)
            fds.push_back({m_ready.read.get(), POLLIN, 0});
        if (m_start && m_sent && !m_atOnce && !m_waiting)
            fds.push_back({m_start.get(), POLLIN, 0});
        if (m_start && m_started && !m_atOnce && !m_notListened &&
            m_earlyBytes.size() < sizeof(HostedEnd))
            fds.push_back({m_start.get(), POLLIN, 0});
        if (m_done.read && m_sent)
            fds.push_back({m_done.read.get(), POLLIN, 0});
        if (!m_sandboxGone)
            fds.push_back({m_bubblewrap.get(), POLLIN, 0});
    }

    bool advance(JobOutput& output) override {
        std::string bytes;
        bool ignored = false;
        if (!m_isReady && m_ready.read) {
            readAvailable(m_ready.read, bytes, 16, ignored);
            m_isReady = !bytes.empty();
        }
        if (m_isReady && output.bubblewrap.childPid && !m_sent) {
            if (!handOver(output))
                return true;
        }
        if (m_sent && !m_atOnce && !m_waiting) {
            bytes.clear();
            readAvailable(m_start, bytes, 1, ignored);
            m_waiting = bytes == "a";
        }
        if (m_started && !m_atOnce && !m_endedEarly && !m_notListened && hearEnd(output))
            return true;
        if (m_sent && m_done.read) {
            readAvailable(m_done.read, m_endBytes, sizeof(HostedEnd), ignored);
            if (!m_done.read || m_endBytes.size() >= sizeof(HostedEnd))
                return true;
        }
        if (!m_sandboxGone && readable(m_bubblewrap)) {
            m_sandboxGone = true;
            // Before the job was handed over, an ended sandbox is one that never came up; after,
            // the job inside ended with it and its end is on the way.
            if (!m_sent)
                return true;
        }
        return false;
    }

    // The fork told how the job ended, and the job exited by itself: its program is gone. Or
    // the job itself said it returned, its report and errors closed: its output is complete,
    // and its process is on its way out.
    bool exitedByItself() const {
        if (m_endedEarly)
            return true;
        const auto end = told();
        return m_started && end && end->refusal == HostRefusal::none && end->joined &&
               WIFEXITED(end->status);
    }

    // Ends the sandbox without waiting for it to go; end() waits.
    void release() {
        // The hold program keeps the sandbox up until its first process is ended, whatever
        // became of the job.
        if (!m_released) {
            if (m_inside)
                ::syscall(SYS_pidfd_send_signal, m_inside.get(), SIGKILL, nullptr, 0);
            else
                ::kill(-m_pid, SIGKILL);
        }
        m_released = true;
    }

    void end(bool) override {
        release();
        if (m_inside) {
            pollfd gone{m_inside.get(), POLLIN, 0};
            ::poll(&gone, 1, -1);
        }
        while (::wait4(m_pid, &m_status, 0, nullptr) < 0 && errno == EINTR) {
        }
        // The fork that joined the sandbox ends right after its job: its end of the pipe closes
        // then, and only then is every process of the job gone.
        bool ignored = false;
        while (m_sent && m_done.read &&
               readAvailable(m_done.read, m_endBytes, sizeof(HostedEnd), ignored)) {
            pollfd closed{m_done.read.get(), POLLIN, 0};
            ::poll(&closed, 1, -1);
        }
    }

    Ending ending(const JobOutput&) const override {
        const auto told = this->told();
        Ending ending;
        if (!m_sent) {
            ending.code = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 0;
        } else if (told && (told->refusal != HostRefusal::none || !told->joined)) {
            ending.reason = refusalReason(*told);
        } else if (!m_started) {
            // The fork ended before it was told to start: the program never ran.
            ending.reason = "its sandbox could not be set up";
        } else if (!told && m_endedEarly) {
            ending = fromWaitStatus(m_earlyEnd.status);
            ending.cpuSeconds = m_earlyEnd.cpuSeconds;
        } else if (!told) {
            // The fork that ran the job is gone without a word: the job went with it.
            ending = ended(JobEnd::signalled, SIGKILL);
        } else {
            ending = fromWaitStatus(told->status);
            ending.cpuSeconds = told->cpuSeconds;
        }
        return ending;
    }

private:
    // What the fork told of the job's end, once it has.
    std::optional<HostedEnd> told() const {
        if (m_endBytes.size() != sizeof(HostedEnd))
            return std::nullopt;
        HostedEnd end;
        std::memcpy(&end, m_endBytes.data(), sizeof end);
        return end;
    }

    // Reads what the job says of its end on the start socket (see sandbox_host.h); true once it
    // has said it exited and nothing more can come of its report and errors. A job that says
    // anything else is not listened to: its fork tells its end.
    bool hearEnd(const JobOutput& output) {
        if (m_earlyBytes.size() < sizeof(HostedEnd)) {
            bool tooMuch = false;
            readAvailable(m_start, m_earlyBytes, sizeof(HostedEnd), tooMuch);
            if (tooMuch)
                m_notListened = true;
            if (m_notListened || m_earlyBytes.size() < sizeof(HostedEnd))
                return false;
            std::memcpy(&m_earlyEnd, m_earlyBytes.data(), sizeof m_earlyEnd);
            m_notListened = m_earlyEnd.refusal != HostRefusal::none || !m_earlyEnd.joined ||
                            !WIFEXITED(m_earlyEnd.status);
        }
        if (m_notListened)
            return false;
        m_endedEarly = !output.report.read && !output.errors.read;
        return m_endedEarly;
    }

    // Sends the job to the host; false when the host cannot be reached.
    bool handOver(JobOutput& output) {
        m_childPid = *output.bubblewrap.childPid;
        m_inside = pidDescriptor(*m_childPid);
        HostedRequest request;
        request.argv = {m_job.program};
        request.argv.insert(request.argv.end(), m_job.arguments.begin(), m_job.arguments.end());
        request.environment = sandboxEnvironment(m_job.environment);
        request.addressSpace = m_job.limits.addressSpace;
        request.cpuSeconds = m_job.limits.cpuSeconds;
        request.namespaces = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET |
                             CLONE_NEWIPC | CLONE_NEWUTS |
                             (output.bubblewrap.cgroupNamespace ? CLONE_NEWCGROUP : 0);
        request.report = static_cast<bool>(output.report.write);
        request.errors = static_cast<bool>(output.errors.write);
        request.prepared = !m_atOnce;
        std::vector<int> descriptors = {m_inside.get(), m_done.write.get(), m_startTheirs.get()};
        if (output.report.write)
            descriptors.push_back(output.report.write.get());
        if (output.errors.write)
            descriptors.push_back(output.errors.write.get());
        try {
            m_job.host->send(encodeHostedRequest(request), descriptors);
        } catch (const PlatformError&) {
            m_unreachable = true;
            return false;
        }
        m_sent = true;
        output.report.write.reset();
        output.errors.write.reset();
        m_done.write.reset();
        m_startTheirs.reset();
        if (m_atOnce) {
            m_started = true;
            if (m_job.started)
                m_job.started(*m_childPid);
        }
        return true;
    }

    const SandboxJob& m_job;
    bool m_atOnce;
    pid_t m_pid = -1;
    UniqueFd m_bubblewrap;
    UniqueFd m_inside;
    std::optional<pid_t> m_childPid;
    std::optional<Identity> m_input;
    Pipe m_ready, m_done;
    UniqueFd m_start, m_startTheirs;
    bool m_isReady = false, m_sent = false, m_waiting = false, m_started = false;
    bool m_sandboxGone = false, m_unreachable = false, m_released = false;
    std::string m_endBytes;
    std::string m_earlyBytes;
    HostedEnd m_earlyEnd;
    bool m_endedEarly = false, m_notListened = false;
    int m_status = 0;
};

// --- the wait and the reading of the end --------------------------------------------------------

// Waits for the job's events until it is over (or `enough` says so), the stop signal comes, the
// deadline passes or the report grows past its limit; says which of the latter ended the wait,
// if any.
std::optional<JobEnd> waitForEnd(Launch& launch, JobOutput& output, const StopSignal* stop,
                                 const std::optional<Clock::time_point>& deadline,
                                 const std::function<bool()>& enough = {}) {
    for (;;) {
        if (enough && enough())
            return std::nullopt;
        std::vector<pollfd> fds;
        output.watch(fds);
        launch.watch(fds);
        if (stop)
            fds.push_back({stop->descriptor(), POLLIN, 0});
        int timeout = -1;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return std::nullopt;
        if (stop && stop->stopped())
            return JobEnd::stopped;
        if (deadline && Clock::now() >= *deadline)
            return JobEnd::deadline;
        if (!output.read())
            return JobEnd::reportTooLarge;
        if (launch.advance(output))
            return std::nullopt;
    }
}

// Ends the job and says how it ended: ended by us, or by its own account.
// How the job ended, once its end is known and what it wrote is read.
JobResult resultOf(const Launch& launch, JobOutput& output, std::optional<JobEnd> endedByUs,
                   bool sandboxed) {
    JobResult result;
    result.sandboxed = sandboxed;
    result.errors = std::move(output.errorText);
    Ending ending = launch.ending(output);
    result.cpuSeconds = ending.cpuSeconds;
    if (!endedByUs && output.overflow)
        endedByUs = JobEnd::reportTooLarge;
    if (endedByUs) {
        // Nothing of a job we ended is taken.
        result.end = *endedByUs;
        return result;
    }
    result.end = ending.end;
    result.code = ending.code;
    result.reason = std::move(ending.reason);
    result.report.assign(output.reportBytes.begin(), output.reportBytes.end());
    return result;
}

JobResult finish(Launch& launch, JobOutput& output, std::optional<JobEnd> endedByUs,
                 bool sandboxed) {
    launch.end(endedByUs.has_value());
    if (!endedByUs)
        output.read();
    return resultOf(launch, output, endedByUs, sandboxed);
}

}  // namespace

std::vector<std::string> sandboxEnvironment(const std::vector<std::string>& extra) {
    const auto keep = [](const std::string& name) {
        bool kept =
            name == "LANG" || name == "LANGUAGE" || name == "TZ" || name.rfind("LC_", 0) == 0;
        for (const char* sanitizer : sanitizerVariables)
            kept = kept || name == sanitizer;
        return kept;
    };
    return environmentOf({{"PATH", "PATH=/usr/bin:/bin"},
                          {"HOME", std::string("HOME=") + sandboxTemporaryFolder},
                          {"TMPDIR", std::string("TMPDIR=") + sandboxTemporaryFolder}},
                         keep, extra);
}

std::vector<std::string> SandboxPolicy::bubblewrapArguments(int inputDescriptor,
                                                            int statusDescriptor) const {
    std::vector<std::string> args = {
        // Every namespace, the network included; a user namespace even for root, in which no
        // further one can be made; no capabilities; no terminal to type into.
        "--unshare-all", "--unshare-user", "--disable-userns", "--cap-drop", "ALL", "--new-session",
        // The system, read-only.
        "--ro-bind", "/usr", "/usr", "--ro-bind", "/etc", "/etc"};
    if (endsWithStarter)
        args.push_back("--die-with-parent");
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat info {};
        if (::lstat(top, &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(top, target, sizeof target - 1);
            if (length > 0)
                args.insert(args.end(), {"--symlink", std::string(target, length), top});
        } else if (S_ISDIR(info.st_mode)) {
            args.insert(args.end(), {"--ro-bind", top, top});
        }
    }
    args.insert(args.end(),
                {"--ro-bind-try", "/var/cache/fontconfig", "/var/cache/fontconfig",
                 // The processors and memory nodes as they are: libraries size their threads and
                 // memory by them (without the nodes, an encoder assumes one and runs slower).
                 "--ro-bind-try", "/sys/devices/system/cpu", "/sys/devices/system/cpu",
                 "--ro-bind-try", "/sys/devices/system/node", "/sys/devices/system/node",
                 // A private /proc whose kernel settings cannot be changed: a process of root
                 // keeps the right to write them whatever its capabilities.
                 "--proc", "/proc", "--ro-bind", "/proc/sys", "/proc/sys", "--ro-bind-try",
                 "/proc/sysrq-trigger", "/proc/sysrq-trigger", "--dev", "/dev", "--tmpfs",
                 sandboxTemporaryFolder, "--chdir", sandboxTemporaryFolder});
    if (::geteuid() == 0) {
        // Root reads the password hashes; nothing converted needs them.
        for (const char* secret : {"/etc/shadow", "/etc/gshadow", "/etc/shadow-", "/etc/gshadow-"})
            if (exists(secret))
                args.insert(args.end(), {"--ro-bind", "/dev/null", secret});
    }
    for (const auto& path : suppressionFiles())
        args.insert(args.end(), {"--ro-bind-try", path, path});
    for (const auto& path : readable)
        args.insert(args.end(), {"--ro-bind", path, path});
    if (input && inputDescriptor >= 0)
        args.insert(args.end(), {"--ro-bind-fd", std::to_string(inputDescriptor), *input});
    for (const auto& path : writable)
        args.insert(args.end(), {"--bind", path, path});
    for (const auto& [outside, inside] : writableAt)
        args.insert(args.end(), {"--bind", outside, inside});
    if (statusDescriptor >= 0)
        args.insert(args.end(), {"--json-status-fd", std::to_string(statusDescriptor)});
    args.push_back("--");
    return args;
}

StopSignal::StopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSignal::stop() {
    m_stopped = true;
    const std::uint64_t one = 1;
    if (m_fd >= 0 && ::write(m_fd, &one, sizeof one) < 0) {
        // A full counter is still readable: nothing to do.
    }
}

SandboxAvailability sandboxAvailability(const std::string& sandboxProgram) {
    static std::mutex mutex;
    static std::map<std::string, SandboxAvailability> known;
    std::lock_guard lock(mutex);
    if (auto found = known.find(sandboxProgram); found != known.end())
        return found->second;

    SandboxAvailability answer;
    auto args = SandboxPolicy().bubblewrapArguments();
    args.push_back("/usr/bin/true");
    try {
        const ProcessResult result = runProcess(sandboxProgram, args);
        answer.available = result.status == 0;
        if (!answer.available) {
            std::string said = result.err.substr(0, result.err.find('\n'));
            if (said.rfind("bwrap: ", 0) == 0)
                said.erase(0, 7);
            answer.reason = said.find("namespace") != std::string::npos
                                ? "this system does not allow user namespaces"
                                : "bubblewrap could not start" + (said.empty() ? "" : ": " + said);
        }
    } catch (const std::system_error& error) {
        answer.reason = error.code().value() == ENOENT ? "bubblewrap is not installed"
                                                       : "bubblewrap could not start";
    }
    known[sandboxProgram] = answer;
    return answer;
}

JobResult runSandboxed(const SandboxJob& job, const StopSignal* stop) {
    const bool sandboxed = sandboxAvailability(job.sandboxProgram).available;
    if (stop && stop->stopped()) {
        JobResult result;
        result.sandboxed = sandboxed;
        result.end = JobEnd::stopped;
        return result;
    }
    const auto deadline = deadlineOf(job);
    if (sandboxed && job.host) {
        JobOutput output(job);
        HostedLaunch launch(job, output, /*atOnce=*/true);
        const auto endedByUs = waitForEnd(launch, output, stop, deadline);
        if (!launch.unreachable())
            return finish(launch, output, endedByUs, sandboxed);
        // The host cannot be reached: the program is started anew instead.
        launch.end(true);
    }
    JobOutput output(job);
    DirectLaunch launch(job, output, sandboxed);
    const auto endedByUs = waitForEnd(launch, output, stop, deadline);
    return finish(launch, output, endedByUs, sandboxed);
}

// --- a job prepared before its turn ----------------------------------------------------------

namespace {

// The folders a sandbox lets the job change, as they are now.
std::vector<std::optional<Identity>> writableFolders(const SandboxPolicy& policy) {
    std::vector<std::optional<Identity>> folders;
    for (const auto& path : policy.writable)
        folders.push_back(identityOf(path));
    for (const auto& [outside, inside] : policy.writableAt)
        folders.push_back(identityOf(outside));
    return folders;
}

}  // namespace

struct PreparedJob::State {
    explicit State(SandboxJob prepared) : job(std::move(prepared)) {}

    // Ends every process of what was prepared.
    void letGo() {
        if (launch)
            launch->end(true);
        launch.reset();
        output.reset();
    }

    // The input and the writable folders are still those the sandbox shows.
    bool stillShown() const {
        const auto input = job.sandbox.input ? identityOf(*job.sandbox.input) : std::nullopt;
        return input == launch->input() && writableFolders(job.sandbox) == folders;
    }

    SandboxJob job;
    std::optional<JobOutput> output;
    std::unique_ptr<HostedLaunch> launch;
    std::vector<std::optional<Identity>> folders;
    // Once the fork was told to run the job: when its time is up.
    std::optional<std::optional<Clock::time_point>> begun;
};

PreparedJob::PreparedJob(SandboxJob job, const StopSignal* stop)
    : m_state(std::make_unique<State>(std::move(job))) {
    State& state = *m_state;
    if (!state.job.host || (stop && stop->stopped()) ||
        !sandboxAvailability(state.job.sandboxProgram).available)
        return;
    state.folders = writableFolders(state.job.sandbox);
    try {
        state.output.emplace(state.job);
        state.launch = std::make_unique<HostedLaunch>(state.job, *state.output, /*atOnce=*/false);
    } catch (const PlatformError&) {
        state.letGo();
        return;
    }
    HostedLaunch& launch = *state.launch;
    const auto endedByUs = waitForEnd(launch, *state.output, stop, deadlineOf(state.job),
                                      [&] { return launch.waiting(); });
    // A job that cannot be prepared is started anew when its turn comes.
    if (endedByUs || !launch.waiting())
        state.letGo();
}

PreparedJob::~PreparedJob() {
    m_state->letGo();
}

void PreparedJob::endInBackground() {
    auto ending = std::make_unique<State>(m_state->job);
    std::swap(ending, m_state);
    try {
        std::thread([ending = std::move(ending)] { ending->letGo(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: it is waited for here.
    }
}

bool PreparedJob::prepared() const {
    return m_state->launch && m_state->launch->waiting();
}

bool PreparedJob::isFor(const SandboxJob& job) const {
    const SandboxJob& mine = m_state->job;
    const SandboxPolicy &a = mine.sandbox, &b = job.sandbox;
    return mine.program == job.program && mine.arguments == job.arguments &&
           mine.environment == job.environment && a.input == b.input && a.readable == b.readable &&
           a.writable == b.writable && a.writableAt == b.writableAt &&
           a.endsWithStarter == b.endsWithStarter &&
           mine.limits.addressSpace == job.limits.addressSpace &&
           mine.limits.cpuSeconds == job.limits.cpuSeconds &&
           mine.limits.deadline == job.limits.deadline && mine.reportLimit == job.reportLimit &&
           mine.captureErrors == job.captureErrors && mine.sandboxProgram == job.sandboxProgram &&
           mine.host == job.host;
}

bool PreparedJob::start(const SandboxJob& job, const StopSignal* stop) {
    State& state = *m_state;
    if (state.begun || !isFor(job) || !prepared() || (stop && stop->stopped()) ||
        !state.stillShown())
        return false;
    const auto deadline = deadlineOf(state.job);
    // The one asking is told where its job runs.
    state.job.started = job.started;
    if (!state.launch->start())
        return false;
    state.begun = deadline;
    return true;
}

JobResult PreparedJob::run(const SandboxJob& job, const StopSignal* stop) {
    State& state = *m_state;
    // One started early whose input or folders have changed since runs again, anew.
    if ((state.begun && isFor(job) && state.stillShown()) || start(job, stop)) {
        const auto deadline = *state.begun;
        HostedLaunch& launch = *state.launch;
        const auto endedByUs = waitForEnd(launch, *state.output, stop, deadline);
        if (!endedByUs && launch.exitedByItself()) {
            // The job's program has ended and written all it will: its sandbox is told to end
            // now, and goes while the caller moves on.
            launch.release();
            state.output->read();
            JobResult result = resultOf(launch, *state.output, endedByUs, true);
            endInBackground();
            return result;
        }
        JobResult result = finish(launch, *state.output, endedByUs, true);
        state.launch.reset();
        state.output.reset();
        return result;
    }
    state.letGo();
    return runSandboxed(job, stop);
}

}  // namespace qivo::platform
