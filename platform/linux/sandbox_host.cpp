// The sandbox host: the program's side that starts it and hands it requests, and the host's
// side that forks a copy of itself into each job's sandbox.

#include "platform/linux/sandbox_host.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/linux/child_spawn.h"
#include "platform/sandbox.h"
#include "platform/system.h"

namespace qivo::platform {
namespace {

constexpr int hostSocketFd = 3;
constexpr size_t largestRequest = 1 << 18;
constexpr size_t mostDescriptors = 5;

void putField(std::string& text, const std::string& field) {
    text += field;
    text += '\0';
}

// --- the host's side ---------------------------------------------------------------------------

void writeEnd(int fd, const HostedEnd& end) {
    const auto* bytes = reinterpret_cast<const char*>(&end);
    size_t left = sizeof end;
    while (left > 0) {
        const ssize_t n = ::write(fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        left -= static_cast<size_t>(n);
    }
}

// Drops every capability the copy holds in the sandbox's user namespace (its owner's process
// has them all there), for good: bounding and ambient sets emptied, no privileges from any
// program it starts.
bool dropCapabilities() {
    for (int cap = 0; cap <= 63; ++cap) {
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL)
            return false;
    }
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capset, &header, data) != 0)
        return false;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    __user_cap_data_struct check[2] = {};
    if (::syscall(SYS_capget, &header, check) != 0)
        return false;
    for (const auto& set : check) {
        if (set.effective || set.permitted || set.inheritable)
            return false;
    }
    return true;
}

// Says on the start socket that the job is set up, and waits there for the word to start it;
// false when the program has let the job go (or is gone).
bool waitForStart(int start) {
    const char armed = 'a';
    if (::send(start, &armed, 1, MSG_NOSIGNAL) != 1)
        return false;
    char word = 0;
    ssize_t n;
    while ((n = ::read(start, &word, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 && word == 'g';
}

// A job that returns (rather than executing another program) says how it ended on the start
// socket as soon as it has, with its report closed first: the program need not wait for the
// process to be torn down (its memory unmapped, its threads ended), which takes longer than a
// small file's whole conversion. A job that dies before this is told of by its fork as before.
void tellEnd(int start, bool report, int code) {
    if (report)
        ::close(3);
    HostedEnd end;
    end.joined = 1;
    end.status = W_EXITCODE(code & 0xff, 0);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    end.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    ::send(start, &end, sizeof end, MSG_NOSIGNAL);
}

// The job itself, in the sandbox: its descriptors, limits and environment in place, then `job`;
// a prepared one warms up first and runs `job` only once the program says so.
[[noreturn]] void runJob(HostedRequest& request, int report, int errors, int start,
                         const std::function<int(int, char**)>& job,
                         const std::function<void(int, char**)>& warm) {
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // What allocates comes before the limits: under the address sanitizer, whose shadow
    // memory alone is beyond any limit, no new memory can be mapped after them.
    std::vector<char*> argv;
    for (auto& argument : request.argv)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::clearenv();
    for (auto& entry : request.environment)
        ::putenv(entry.data());
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (request.addressSpace > 0) {
        const rlimit limit{request.addressSpace, request.addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            std::_Exit(127);
    }
    if (request.cpuSeconds > 0) {
        // The soft limit sends SIGXCPU, the hard one SIGKILL to a job that ignores it.
        const rlimit limit{request.cpuSeconds, request.cpuSeconds + 2};
        if (::setrlimit(RLIMIT_CPU, &limit) != 0)
            std::_Exit(127);
    }
    // Move the sources above the targets first, so that placing one never overwrites another.
    const int movedReport = report >= 0 ? ::fcntl(report, F_DUPFD_CLOEXEC, 10) : -1;
    const int movedErrors = errors >= 0 ? ::fcntl(errors, F_DUPFD_CLOEXEC, 10) : -1;
    const int movedStart = ::fcntl(start, F_DUPFD_CLOEXEC, 10);
    // The start socket sits right above the job's own descriptors, kept from the programs the
    // job starts: the job is told to start there and tells its end there.
    const int startFd = movedReport >= 0 ? 4 : 3;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || movedStart < 0 || ::dup3(null, 0, 0) < 0 || ::dup3(null, 1, 0) < 0 ||
        (movedReport >= 0 && ::dup3(movedReport, 3, 0) < 0) ||
        (movedErrors >= 0 && ::dup3(movedErrors, 2, 0) < 0) ||
        ::dup3(movedStart, startFd, O_CLOEXEC) < 0)
        std::_Exit(127);
    ::close_range(static_cast<unsigned>(startFd) + 1, ~0U, 0);
    if (::chdir("/tmp") != 0)
        std::_Exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (request.prepared) {
        if (warm)
            warm(static_cast<int>(request.argv.size()), argv.data());
        if (!waitForStart(startFd))
            std::_Exit(0);
    }
    const int code = job(static_cast<int>(request.argv.size()), argv.data());
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // A leak found here ends the job as a failure before it tells its end, as it would at exit.
    __lsan_do_leak_check();
#endif
    if (!request.errors)
        tellEnd(startFd, request.report, code);
#if defined(__SANITIZE_ADDRESS__)
    // Sanitizer builds end the usual way.
    std::exit(code);
#else
    // The job's output is all written; the libraries' own clean-up at exit (well over a hundred
    // of them) would only cost time in a process that ends here.
    std::_Exit(code);
#endif
}

// The forked copy: joins the sandbox, runs the job in a child of its own (only a child enters
// the sandbox's process namespace) and tells how it ended.
[[noreturn]] void joinAndRun(HostedRequest& request, const std::vector<int>& fds,
                             const std::function<int(int, char**)>& job,
                             const std::function<void(int, char**)>& warm) {
    std::signal(SIGCHLD, SIG_DFL);
    const int sandbox = fds[0];
    const int done = fds[1];
    const int start = fds[2];
    const int report = request.report ? fds[3] : -1;
    const int errors = request.errors ? fds[request.report ? 4 : 3] : -1;
    HostedEnd end;
    if (::setns(sandbox, request.namespaces) != 0 || !dropCapabilities()) {
        end.refusal = HostRefusal::cannotJoin;
        end.error = errno;
        writeEnd(done, end);
        std::_Exit(0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(done);
        ::close(sandbox);
        runJob(request, report, errors, start, job, warm);
    }
    const int forkError = errno;
    // Only the job holds its report, errors and start now: they end when it ends.
    ::close_range(0, static_cast<unsigned>(done) - 1, 0);
    ::close_range(static_cast<unsigned>(done) + 1, ~0U, 0);
    if (child < 0) {
        end.refusal = HostRefusal::cannotFork;
        end.error = forkError;
        writeEnd(done, end);
        std::_Exit(0);
    }
    end.joined = 1;
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    end.status = status;
    end.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    writeEnd(done, end);
    std::_Exit(0);
}

}  // namespace

std::string encodeHostedRequest(const HostedRequest& request) {
    std::string text;
    putField(text, "job");
    putField(text, std::to_string(request.addressSpace));
    putField(text, std::to_string(request.cpuSeconds));
    putField(text, std::to_string(request.namespaces));
    putField(text, request.report ? "1" : "0");
    putField(text, request.errors ? "1" : "0");
    putField(text, request.prepared ? "1" : "0");
    putField(text, std::to_string(request.argv.size()));
    for (const auto& argument : request.argv)
        putField(text, argument);
    putField(text, std::to_string(request.environment.size()));
    for (const auto& entry : request.environment)
        putField(text, entry);
    return text;
}

std::optional<HostedRequest> decodeHostedRequest(const std::string& text) {
    std::vector<std::string> fields;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\0', at);
        if (end == std::string::npos)
            return std::nullopt;
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const auto number = [](const std::string& field) -> std::optional<std::uint64_t> {
        if (field.empty() || field.size() > 20 ||
            field.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::strtoull(field.c_str(), nullptr, 10);
    };
    const auto flag = [](const std::string& field) { return field == "0" || field == "1"; };
    if (fields.size() < 9 || fields[0] != "job")
        return std::nullopt;
    HostedRequest request;
    const auto space = number(fields[1]), cpu = number(fields[2]), spaces = number(fields[3]);
    if (!space || !cpu || !spaces || !flag(fields[4]) || !flag(fields[5]) || !flag(fields[6]))
        return std::nullopt;
    request.addressSpace = *space;
    request.cpuSeconds = *cpu;
    request.namespaces = static_cast<int>(*spaces);
    request.report = fields[4] == "1";
    request.errors = fields[5] == "1";
    request.prepared = fields[6] == "1";
    size_t at = 7;
    const auto argc = number(fields[at++]);
    if (!argc || *argc == 0 || *argc > fields.size() - at)
        return std::nullopt;
    request.argv.assign(fields.begin() + static_cast<long>(at),
                        fields.begin() + static_cast<long>(at + *argc));
    at += *argc;
    if (at >= fields.size())
        return std::nullopt;
    const auto envc = number(fields[at++]);
    if (!envc || *envc != fields.size() - at)
        return std::nullopt;
    request.environment.assign(fields.begin() + static_cast<long>(at), fields.end());
    return request;
}

int serveSandboxHost(int socket, const std::function<int(int argc, char** argv)>& job,
                     const std::function<void(int argc, char** argv)>& warm) {
    // The copies are reaped by the kernel; each reports its job's end itself.
    std::signal(SIGCHLD, SIG_IGN);
    std::string buffer(largestRequest, '\0');
    for (;;) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostDescriptors)];
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? 0 : 1;
        std::vector<int> fds;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
        auto request = decodeHostedRequest(buffer.substr(0, static_cast<size_t>(n)));
        const size_t wanted = request ? 3 + request->report + request->errors : 0;
        const bool whole = !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
        // The second descriptor is always where the end is told: a request that cannot be run
        // is answered there with the reason, never dropped.
        HostedEnd refused;
        if (!request || !whole || fds.size() != wanted) {
            refused.refusal = HostRefusal::notUnderstood;
        } else if (const pid_t copy = ::fork(); copy == 0) {
            ::close(socket);
            joinAndRun(*request, fds, job, warm);
        } else if (copy < 0) {
            refused.refusal = HostRefusal::cannotFork;
            refused.error = errno;
        }
        if (refused.refusal != HostRefusal::none && fds.size() >= 2)
            writeEnd(fds[1], refused);
        for (int fd : fds)
            ::close(fd);
    }
}

std::string refusalReason(const HostedEnd& end) {
    const std::string error = end.error ? std::string(" (") + std::strerror(end.error) + ")" : "";
    switch (end.refusal) {
        case HostRefusal::notUnderstood:
            return "the sandbox host did not understand the request";
        case HostRefusal::cannotFork:
            return "the sandbox host could not start a process for it" + error;
        case HostRefusal::cannotJoin:
        case HostRefusal::none:
            break;
    }
    return "its sandbox could not be set up" + error;
}

SandboxHost::SandboxHost(std::string program, std::vector<std::string> arguments,
                         std::string holdProgram)
    : m_program(std::move(program)),
      m_arguments(std::move(arguments)),
      m_holdProgram(std::move(holdProgram)) {}

SandboxHost::~SandboxHost() {
    std::lock_guard lock(m_mutex);
    end();
}

int SandboxHost::pid() const {
    std::lock_guard lock(m_mutex);
    return m_pid;
}

void SandboxHost::start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw PlatformError(
            errno, std::string("Could not start the sandbox host: ") + std::strerror(errno) + ".");
    UniqueFd ours(pair[0]), theirs(pair[1]);
    ChildPlan plan;
    plan.executable = m_program;
    plan.arguments = m_arguments;
    // What it loads before its first fork reads no one's settings: there is no home.
    plan.environment = sandboxEnvironment({"HOME=/nonexistent", "TMPDIR=/nonexistent"});
    plan.descriptors.push_back({hostSocketFd, theirs.get()});
    // It outlives the thread that happens to start it, and ends when we close our end.
    plan.life = ChildPlan::Life::outlivesCaller;
    m_pid = spawnChild(plan);
    m_socket = ours.release();
}

void SandboxHost::end() {
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_pid > 0) {
        // It ends by itself once its socket closes; one that does not is ended here.
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

void SandboxHost::prepare() {
    std::lock_guard lock(m_mutex);
    if (m_socket >= 0)
        return;
    try {
        start();
    } catch (const PlatformError&) {
    }
}

void SandboxHost::send(const std::string& request, const std::vector<int>& descriptors) {
    std::lock_guard lock(m_mutex);
    int lastError = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_socket < 0)
            start();
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostDescriptors)] = {};
        iovec part{const_cast<char*>(request.data()), request.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(c), descriptors.data(), sizeof(int) * descriptors.size());
        ssize_t n;
        do {
            n = ::sendmsg(m_socket, &message, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(request.size()))
            return;
        lastError = n < 0 ? errno : EIO;
        // The host has gone (it crashed or was killed): start another.
        end();
    }
    throw PlatformError(lastError, std::string("Could not reach the sandbox host: ") +
                                       std::strerror(lastError) + ".");
}

}  // namespace qivo::platform
