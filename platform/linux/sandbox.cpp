// Sandboxed jobs: the bubblewrap command line, the probe that tells whether it can run here, and
// the job's life from start to a clean end (limits, deadline, stop, every process gone).

#include "platform/sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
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
#include <string_view>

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

Pipe makeNonBlockingPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw PlatformError(errno,
                            std::string("Could not create a pipe: ") + std::strerror(errno) + ".");
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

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

}  // namespace

// The environment inside the sandbox: nothing of the desktop session (its buses and sockets are
// out of reach anyway), only what programs need to find themselves and speak the user's language.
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

namespace {

std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& extra) {
    return environmentOf(
        {}, [](const std::string&) { return true; }, extra);
}

// The bubblewrap arguments that build the sandbox, up to and including "--".
std::vector<std::string> sandboxArguments(const SandboxJob& job, bool withInput, bool withStatus) {
    std::vector<std::string> args = {
        // Every namespace, the network included; a user namespace even for root, in which no
        // further one can be made; no capabilities; killed with us; no terminal to type into.
        "--unshare-all", "--unshare-user", "--disable-userns", "--cap-drop", "ALL",
        "--die-with-parent", "--new-session",
        // The system, read-only.
        "--ro-bind", "/usr", "/usr", "--ro-bind", "/etc", "/etc"};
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
                {"--ro-bind-try", "/var/cache/fontconfig", "/var/cache/fontconfig", "--ro-bind-try",
                 "/sys/devices/system/cpu", "/sys/devices/system/cpu",
                 // A private /proc whose kernel settings cannot be changed: a process
                 // of root keeps the right to write them whatever its capabilities.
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
    for (const auto& path : job.readable)
        args.insert(args.end(), {"--ro-bind", path, path});
    if (withInput)
        args.insert(args.end(), {"--ro-bind-fd", std::to_string(inputFd), *job.input});
    for (const auto& path : job.writable)
        args.insert(args.end(), {"--bind", path, path});
    for (const auto& [outside, inside] : job.writableAt)
        args.insert(args.end(), {"--bind", outside, inside});
    if (withStatus)
        args.insert(args.end(), {"--json-status-fd", std::to_string(statusFd)});
    args.push_back("--");
    return args;
}

UniqueFd pidDescriptor(pid_t pid) {
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// Reads what is there without waiting; false once the writers are all gone.
bool readAvailable(UniqueFd& fd, std::vector<std::uint8_t>& into, std::size_t limit,
                   bool& overflow) {
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            if (into.size() + static_cast<size_t>(n) > limit) {
                overflow = true;
                return false;
            }
            into.insert(into.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        fd.reset();
        return false;
    }
}

// Reads standard error without waiting, keeping its beginning and dropping the rest.
void keepErrors(UniqueFd& fd, std::string& kept) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            const size_t room = errorsKept - std::min(kept.size(), errorsKept);
            kept.append(buffer, std::min(static_cast<size_t>(n), room));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        fd.reset();
        return;
    }
}

// The pipes of the job's report and of its standard error, each when the job has one.
std::pair<Pipe, Pipe> outputPipes(const SandboxJob& job) {
    std::pair<Pipe, Pipe> pipes;
    if (job.reportLimit > 0)
        pipes.first = makeNonBlockingPipe();
    if (job.captureErrors)
        pipes.second = makeNonBlockingPipe();
    return pipes;
}

// Waits until one of `fds` is ready, the stop signal comes or the deadline passes; says whether
// the stop or the deadline ended the wait, and sets `failed` when polling itself failed.
std::optional<JobEnd> awaitEvent(std::vector<pollfd> fds, const StopSignal* stop,
                                 const std::optional<Clock::time_point>& deadline, bool& failed) {
    if (stop)
        fds.push_back({stop->descriptor(), POLLIN, 0});
    int timeout = -1;
    if (deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    failed = ::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR;
    if (stop && stop->stopped())
        return JobEnd::stopped;
    if (deadline && Clock::now() >= *deadline)
        return JobEnd::deadline;
    return std::nullopt;
}

// Adds what bubblewrap has reported meanwhile to `text`.
void appendStatus(UniqueFd& status, std::string& text) {
    std::vector<std::uint8_t> bytes;
    bool ignored = false;
    readAvailable(status, bytes, 1 << 16, ignored);
    text.append(bytes.begin(), bytes.end());
}

// Ends a job's sandbox and waits until bubblewrap and everything inside are gone.
void endSandbox(pid_t bubblewrap, const UniqueFd& sandboxInit, rusage* usage, int* waitStatus) {
    if (sandboxInit)
        ::syscall(SYS_pidfd_send_signal, sandboxInit.get(), SIGKILL, nullptr, 0);
    else
        ::kill(-bubblewrap, SIGKILL);
    int ignored = 0;
    while (::wait4(bubblewrap, waitStatus ? waitStatus : &ignored, 0, usage) < 0 &&
           errno == EINTR) {
    }
    if (sandboxInit) {
        pollfd gone{sandboxInit.get(), POLLIN, 0};
        ::poll(&gone, 1, -1);
    }
}

// A job run by a fork of its host: bubblewrap builds the sandbox around the hold program; once
// that runs, the sandbox is complete and the host's copy joins it to run the job. The job's
// report and errors come straight from the copy; its end comes on a pipe of its own. Nothing
// when the host cannot be reached (the caller starts the program itself instead).
std::optional<JobResult> runHosted(const SandboxJob& job, const StopSignal* stop,
                                   Clock::time_point start) {
    JobResult result;
    result.sandboxed = true;
    Pipe ready = makeNonBlockingPipe();
    Pipe status = makeNonBlockingPipe();
    UniqueFd input;
    if (job.input)
        input = UniqueFd(::open(job.input->c_str(), O_PATH | O_CLOEXEC));
    SandboxJob outline = job;
    outline.readable.push_back(job.host->holdProgram());
    auto args = sandboxArguments(outline, static_cast<bool>(input), true);
    args.push_back(job.host->holdProgram());

    ChildPlan plan;
    plan.executable = job.sandboxProgram;
    plan.arguments = args;
    plan.environment = sandboxEnvironment(job.environment);
    plan.descriptors.push_back({reportFd, ready.write.get()});
    if (input)
        plan.descriptors.push_back({inputFd, input.get()});
    plan.descriptors.push_back({statusFd, status.write.get()});
    // The job's limits are the joined copy's: the hold program needs none.
    const pid_t pid = spawnChild(plan);
    ready.write.reset();
    status.write.reset();
    input.reset();
    UniqueFd bubblewrap = pidDescriptor(pid);

    auto [report, errors] = outputPipes(job);
    Pipe done = makeNonBlockingPipe();

    const auto deadline =
        job.limits.deadline.count() > 0 ? std::optional(start + job.limits.deadline) : std::nullopt;
    std::string statusText;
    UniqueFd sandboxInit;
    int initPid = -1;
    bool isReady = false, sent = false, sandboxGone = false, overflow = false;
    std::vector<std::uint8_t> endBytes;
    bool finished = false;
    std::optional<JobEnd> endedByUs;
    while (!finished && !endedByUs) {
        std::vector<pollfd> fds;
        if (status.read)
            fds.push_back({status.read.get(), POLLIN, 0});
        if (ready.read && !isReady)
            fds.push_back({ready.read.get(), POLLIN, 0});
        if (report.read && sent)
            fds.push_back({report.read.get(), POLLIN, 0});
        if (errors.read && sent)
            fds.push_back({errors.read.get(), POLLIN, 0});
        if (sent)
            fds.push_back({done.read.get(), POLLIN, 0});
        if (!sandboxGone)
            fds.push_back({bubblewrap.get(), POLLIN, 0});
        bool failed = false;
        endedByUs = awaitEvent(std::move(fds), stop, deadline, failed);
        if (failed || endedByUs)
            break;
        if (status.read) {
            appendStatus(status.read, statusText);
            if (!sandboxInit) {
                if (auto init = sandboxReportNumber(statusText, "child-pid")) {
                    sandboxInit = pidDescriptor(static_cast<pid_t>(*init));
                    initPid = static_cast<int>(*init);
                }
            }
        }
        if (!isReady && ready.read) {
            std::vector<std::uint8_t> bytes;
            bool ignored = false;
            const bool open = readAvailable(ready.read, bytes, 16, ignored);
            isReady = !bytes.empty();
            if (!open)
                ready.read.reset();
        }
        // The first line of the report names every namespace bubblewrap made.
        if (isReady && sandboxInit && !sent && statusText.find('}') != std::string::npos) {
            HostedRequest request;
            request.argv = {job.program};
            request.argv.insert(request.argv.end(), job.arguments.begin(), job.arguments.end());
            request.environment = sandboxEnvironment(job.environment);
            request.addressSpace = job.limits.addressSpace;
            request.cpuSeconds = job.limits.cpuSeconds;
            request.namespaces =
                CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC |
                CLONE_NEWUTS |
                (statusText.find("\"cgroup-namespace\"") != std::string::npos ? CLONE_NEWCGROUP
                                                                              : 0);
            request.report = static_cast<bool>(report.write);
            request.errors = static_cast<bool>(errors.write);
            std::vector<int> descriptors = {sandboxInit.get(), done.write.get()};
            if (report.write)
                descriptors.push_back(report.write.get());
            if (errors.write)
                descriptors.push_back(errors.write.get());
            try {
                job.host->send(encodeHostedRequest(request), descriptors);
            } catch (const PlatformError&) {
                endSandbox(pid, sandboxInit, nullptr, nullptr);
                return std::nullopt;
            }
            sent = true;
            report.write.reset();
            errors.write.reset();
            done.write.reset();
            if (job.started)
                job.started(initPid);
        }
        if (sent) {
            if (report.read &&
                !readAvailable(report.read, result.report, job.reportLimit, overflow) && overflow) {
                endedByUs = JobEnd::reportTooLarge;
                break;
            }
            if (errors.read)
                keepErrors(errors.read, result.errors);
            bool ignored = false;
            finished = !readAvailable(done.read, endBytes, sizeof(HostedEnd), ignored) ||
                       endBytes.size() >= sizeof(HostedEnd);
        }
        if (!sandboxGone) {
            pollfd gone{bubblewrap.get(), POLLIN, 0};
            sandboxGone = ::poll(&gone, 1, 0) == 1;
            // Before the job was handed over, an ended sandbox is one that never came up;
            // after, the job inside ended with it and its end is on the way.
            if (sandboxGone && !sent)
                break;
        }
    }

    int waitStatus = 0;
    endSandbox(pid, sandboxInit, nullptr, &waitStatus);
    if (report.read && !endedByUs)
        readAvailable(report.read, result.report, job.reportLimit, overflow);
    if (errors.read)
        keepErrors(errors.read, result.errors);

    if (!endedByUs && overflow)
        endedByUs = JobEnd::reportTooLarge;
    if (endedByUs) {
        result.end = *endedByUs;
        result.report.clear();
        return result;
    }
    HostedEnd end;
    const bool told = endBytes.size() == sizeof end;
    if (told)
        std::memcpy(&end, endBytes.data(), sizeof end);
    if (!sent || (told && !end.joined)) {
        result.end = JobEnd::sandboxFailed;
        result.code = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 0;
    } else if (!told) {
        // The copy that ran the job is gone without a word: the job went with it.
        result.end = JobEnd::signalled;
        result.code = SIGKILL;
    } else if (WIFSIGNALED(end.status)) {
        result.end = JobEnd::signalled;
        result.code = WTERMSIG(end.status);
    } else {
        result.end = JobEnd::exited;
        result.code = WEXITSTATUS(end.status);
    }
    result.cpuSeconds = end.cpuSeconds;
    return result;
}

}  // namespace

std::optional<long> sandboxReportNumber(const std::string& text, std::string_view key) {
    const std::string quoted = "\"" + std::string(key) + "\":";
    const size_t at = text.find(quoted);
    if (at == std::string::npos)
        return std::nullopt;
    const char* start = text.c_str() + at + quoted.size();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start || errno != 0)
        return std::nullopt;
    return value;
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
    SandboxJob probe;
    probe.program = "/usr/bin/true";
    auto args = sandboxArguments(probe, false, false);
    args.push_back(probe.program);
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
    JobResult result;
    result.sandboxed = sandboxAvailability(job.sandboxProgram).available;
    if (stop && stop->stopped()) {
        result.end = JobEnd::stopped;
        return result;
    }
    const auto start = Clock::now();
    if (result.sandboxed && job.host) {
        if (auto hosted = runHosted(job, stop, start))
            return *hosted;
    }

    auto [report, errors] = outputPipes(job);
    Pipe status;
    UniqueFd input;
    std::vector<std::string> args;
    std::string executable;
    if (result.sandboxed) {
        status = makeNonBlockingPipe();
        // The input is opened here, following the name as the user gave it, and shown inside
        // as that open file: what runs inside never resolves the name itself.
        if (job.input)
            input = UniqueFd(::open(job.input->c_str(), O_PATH | O_CLOEXEC));
        args = sandboxArguments(job, static_cast<bool>(input), true);
        args.push_back(job.program);
        executable = job.sandboxProgram;
    } else {
        executable = job.program;
    }
    args.insert(args.end(), job.arguments.begin(), job.arguments.end());
    const auto environment = result.sandboxed ? sandboxEnvironment(job.environment)
                                              : inheritedEnvironment(job.environment);

    ChildPlan plan;
    plan.executable = executable;
    plan.arguments = args;
    plan.environment = environment;
    if (report.write)
        plan.descriptors.push_back({reportFd, report.write.get()});
    if (errors.write)
        plan.descriptors.push_back({STDERR_FILENO, errors.write.get()});
    if (input)
        plan.descriptors.push_back({inputFd, input.get()});
    if (status.write)
        plan.descriptors.push_back({statusFd, status.write.get()});
    plan.addressSpace = job.limits.addressSpace;
    plan.cpuSeconds = job.limits.cpuSeconds;
    const pid_t pid = spawnChild(plan);
    report.write.reset();
    errors.write.reset();
    status.write.reset();
    input.reset();
    UniqueFd child = pidDescriptor(pid);

    const auto deadline =
        job.limits.deadline.count() > 0 ? std::optional(start + job.limits.deadline) : std::nullopt;
    std::string statusText;
    UniqueFd sandboxInit;  // the sandbox's first process: killing it ends everything inside
    bool announced = !result.sandboxed;
    if (announced && job.started)
        job.started(pid);

    std::optional<JobEnd> endedByUs;
    bool overflow = false;
    bool exited = false;
    while (!exited && !endedByUs) {
        std::vector<pollfd> fds;
        if (report.read)
            fds.push_back({report.read.get(), POLLIN, 0});
        if (status.read)
            fds.push_back({status.read.get(), POLLIN, 0});
        if (errors.read)
            fds.push_back({errors.read.get(), POLLIN, 0});
        fds.push_back({child.get(), POLLIN, 0});
        bool failed = false;
        endedByUs = awaitEvent(std::move(fds), stop, deadline, failed);
        if (failed || endedByUs)
            break;
        if (report.read && !readAvailable(report.read, result.report, job.reportLimit, overflow) &&
            overflow) {
            endedByUs = JobEnd::reportTooLarge;
            break;
        }
        if (errors.read)
            keepErrors(errors.read, result.errors);
        if (status.read) {
            appendStatus(status.read, statusText);
            if (!sandboxInit) {
                if (auto init = sandboxReportNumber(statusText, "child-pid")) {
                    sandboxInit = pidDescriptor(static_cast<pid_t>(*init));
                    if (!announced && job.started)
                        job.started(static_cast<int>(*init));
                    announced = true;
                }
            }
        }
        pollfd done{child.get(), POLLIN, 0};
        exited = ::poll(&done, 1, 0) == 1;
    }

    if (endedByUs) {
        if (sandboxInit) {
            // The sandbox's first process takes everything inside with it; bubblewrap then
            // ends by itself once it has seen that.
            ::syscall(SYS_pidfd_send_signal, sandboxInit.get(), SIGKILL, nullptr, 0);
        } else if (result.sandboxed) {
            ::kill(-pid, SIGKILL);
        } else {
            killTree(pid);
        }
    }

    int waitStatus = 0;
    rusage usage{};
    while (::wait4(pid, &waitStatus, 0, &usage) < 0 && errno == EINTR) {
    }
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (sandboxInit) {
        pollfd gone{sandboxInit.get(), POLLIN, 0};
        ::poll(&gone, 1, -1);
    }
    if (report.read && !endedByUs)
        readAvailable(report.read, result.report, job.reportLimit, overflow);
    if (errors.read)
        keepErrors(errors.read, result.errors);
    if (status.read)
        appendStatus(status.read, statusText);

    if (!endedByUs && overflow)
        endedByUs = JobEnd::reportTooLarge;
    if (endedByUs) {
        result.end = *endedByUs;
        result.report.clear();
        return result;
    }
    if (result.sandboxed) {
        // bubblewrap reports how its program ended; without that line the program never ran.
        const auto code = sandboxReportNumber(statusText, "exit-code");
        if (!code) {
            result.end = JobEnd::sandboxFailed;
            result.code = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 0;
        } else if (*code > 128) {
            result.end = JobEnd::signalled;
            result.code = static_cast<int>(*code - 128);
        } else {
            result.end = JobEnd::exited;
            result.code = static_cast<int>(*code);
        }
    } else if (WIFSIGNALED(waitStatus)) {
        result.end = JobEnd::signalled;
        result.code = WTERMSIG(waitStatus);
    } else {
        result.end = JobEnd::exited;
        result.code = WEXITSTATUS(waitStatus);
    }
    return result;
}

}  // namespace qivo::platform
