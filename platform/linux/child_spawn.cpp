#include "platform/linux/child_spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string_view>

extern char** environ;

namespace qivo::platform {
namespace {

// What the child needs, prepared by the parent: between clone and exec the child shares our
// memory and may only make system calls.
struct ChildSetup {
    const char* executable;
    char* const* argv;
    char* const* envp;
    const ChildPlan::Descriptor* descriptors;
    size_t descriptorCount;
    int highest;      // first descriptor number above every target
    bool nullOutput;  // 1 is the null device (not placed by the plan)
    bool nullInput;   // 0 is the null device
    bool nullErrors;  // 2 is the null device
    rlimit addressSpace;
    rlimit cpu;
    bool limitAddressSpace;
    bool limitCpu;
    ChildPlan::Life life;
    pid_t parent;
    char* detachedStack;  // the top of the stack of a detached child's own child
    int error;            // errno of the failed step, read by the parent
};

// The kernel's own layout for rt_sigaction: the C library's wrapper may be intercepted.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

#define QIVO_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

// Ends the child after a failed step, leaving the reason for the parent.
QIVO_CHILD_CODE void childFails(ChildSetup* setup, int err) {
    setup->error = err;
    ::syscall(SYS_exit_group, 127);
}

QIVO_CHILD_CODE int runProgram(void* data) {
    auto* setup = static_cast<ChildSetup*>(data);
    if (setup->life != ChildPlan::Life::detached && ::syscall(SYS_setpgid, 0, 0) != 0)
        childFails(setup, errno);
    if (setup->life == ChildPlan::Life::endsWithCaller &&
        (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 ||
         ::syscall(SYS_getppid) != setup->parent))
        childFails(setup, ECHILD);
    const rlimit noCore{0, 0};
    if (::syscall(SYS_setrlimit, RLIMIT_CORE, &noCore) != 0 ||
        (setup->limitAddressSpace &&
         ::syscall(SYS_setrlimit, RLIMIT_AS, &setup->addressSpace) != 0) ||
        (setup->limitCpu && ::syscall(SYS_setrlimit, RLIMIT_CPU, &setup->cpu) != 0))
        childFails(setup, errno);
    // Move every source above the targets first, so that placing one never overwrites another.
    int moved[16];
    for (size_t i = 0; i < setup->descriptorCount; ++i) {
        moved[i] = static_cast<int>(
            ::syscall(SYS_fcntl, setup->descriptors[i].source, F_DUPFD_CLOEXEC, setup->highest));
        if (moved[i] < 0)
            childFails(setup, errno);
    }
    // Whatever else is open (ours, our libraries') closes on exec; the targets are made anew.
    if (::syscall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        childFails(setup, errno);
    const int null =
        static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | O_CLOEXEC, 0));
    if (null < 0 || (setup->nullInput && ::syscall(SYS_dup3, null, 0, 0) < 0) ||
        (setup->nullOutput && ::syscall(SYS_dup3, null, 1, 0) < 0) ||
        (setup->nullErrors && ::syscall(SYS_dup3, null, 2, 0) < 0))
        childFails(setup, errno);
    for (size_t i = 0; i < setup->descriptorCount; ++i) {
        if (::syscall(SYS_dup3, moved[i], setup->descriptors[i].target, 0) < 0)
            childFails(setup, errno);
    }
    std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::syscall(SYS_execve, setup->executable, setup->argv, setup->envp);
    childFails(setup, errno);
    return 127;
}

QIVO_CHILD_CODE int childMain(void* data) {
    auto* setup = static_cast<ChildSetup*>(data);
    KernelSigaction initial{SIG_DFL, 0, nullptr, 0};
    for (int signal = 1; signal < 65; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::syscall(SYS_rt_sigaction, signal, &initial, nullptr, sizeof(std::uint64_t));
    }
    if (setup->life != ChildPlan::Life::detached)
        return runProgram(data);
    // A session of its own, then a child that runs the program while this one ends at once:
    // the program is nobody's child here. It still shares our memory until it runs, so a
    // failure reaches the parent the same way.
    if (::syscall(SYS_setsid) < 0)
        childFails(setup, errno);
    if (::clone(runProgram, setup->detachedStack, CLONE_VM | CLONE_VFORK | SIGCHLD, data) < 0)
        childFails(setup, errno);
    ::syscall(SYS_exit, 0);
    return 0;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Parent of every process, from /proc.
std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> result;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return result;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (name) state ppid …": the name may hold anything, parentheses included.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size())
            continue;
        result[static_cast<pid_t>(pid)] =
            static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    }
    ::closedir(proc);
    return result;
}

std::set<pid_t> descendants(pid_t root) {
    const auto parentOf = parents();
    std::set<pid_t> found{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parentOf) {
            if (found.count(parent) && found.insert(pid).second)
                grew = true;
        }
    }
    return found;
}

}  // namespace

pid_t spawnChild(const ChildPlan& plan) {
    std::vector<std::string> argvTexts{plan.executable};
    argvTexts.insert(argvTexts.end(), plan.arguments.begin(), plan.arguments.end());
    std::vector<std::string> envTexts;
    if (plan.environment)
        envTexts = *plan.environment;
    else
        for (char** entry = environ; *entry; ++entry)
            envTexts.emplace_back(*entry);
    const auto argv = pointers(argvTexts);
    const auto envp = pointers(envTexts);
    if (plan.descriptors.size() > 16)
        throw PlatformError(EINVAL, "Too many descriptors for a child process.");

    ChildSetup setup{};
    setup.executable = plan.executable.c_str();
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.descriptors = plan.descriptors.data();
    setup.descriptorCount = plan.descriptors.size();
    setup.highest = 3;
    setup.nullInput = setup.nullOutput = true;
    // Nothing of ours is held open by a child that outlives us: a reader of our output would
    // wait for its end.
    setup.nullErrors = plan.life == ChildPlan::Life::detached;
    for (const auto& d : plan.descriptors) {
        setup.highest = std::max(setup.highest, d.target + 1);
        setup.nullInput = setup.nullInput && d.target != 0;
        setup.nullOutput = setup.nullOutput && d.target != 1;
        setup.nullErrors = setup.nullErrors && d.target != 2;
    }
    setup.limitAddressSpace = plan.addressSpace > 0;
    setup.addressSpace = {plan.addressSpace, plan.addressSpace};
    setup.limitCpu = plan.cpuSeconds > 0;
    // The soft limit sends SIGXCPU, the hard one SIGKILL to a program that ignores it.
    setup.cpu = {plan.cpuSeconds, plan.cpuSeconds + 2};
    setup.life = plan.life;
    setup.parent = ::getpid();

    // Two stacks: a detached child's own child needs one too.
    constexpr size_t stackSize = 256 * 1024;
    void* stack = ::mmap(nullptr, 2 * stackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        throw errorFor(errno, "Could not start the program", plan.executable);
    setup.detachedStack = static_cast<char*>(stack) + 2 * stackSize;
    // No signal handler of ours may run in the child while it shares our memory.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::clone(childMain, static_cast<char*>(stack) + stackSize,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, 2 * stackSize);
    if (pid < 0)
        throw errorFor(cloneError, "Could not start the program", plan.executable);
    if (plan.life == ChildPlan::Life::detached) {
        // Only the go-between is ours; it has ended.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (setup.error != 0) {
        // The child ran no program: collect it and report why.
        while (plan.life != ChildPlan::Life::detached && ::waitpid(pid, nullptr, 0) < 0 &&
               errno == EINTR) {
        }
        throw errorFor(setup.error, "Could not start the program", plan.executable);
    }
    return pid;
}

Pipe makePipe(bool nonBlockingRead) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw PlatformError(errno,
                            std::string("Could not create a pipe: ") + std::strerror(errno) + ".");
    if (nonBlockingRead)
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::optional<std::string> findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string_view entries = path ? path : "/usr/bin:/bin";
    for (;;) {
        const size_t end = entries.find(':');
        const std::string_view entry = entries.substr(0, end);
        const std::string candidate =
            (entry.empty() ? std::string(".") : std::string(entry)) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string_view::npos)
            return std::nullopt;
        entries.remove_prefix(end + 1);
    }
}

void killTree(pid_t root) {
    // Stopped processes neither start others nor end (their children would move to init and
    // out of sight); repeat until no new one turns up, then kill them all.
    ::kill(root, SIGSTOP);
    std::map<pid_t, UniqueFd> held;
    for (int round = 0; round < 100; ++round) {
        bool fresh = false;
        for (pid_t pid : descendants(root)) {
            if (pid == root || held.count(pid))
                continue;
            held.emplace(pid, UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))));
            ::kill(pid, SIGSTOP);
            fresh = true;
        }
        if (!fresh)
            break;
    }
    ::kill(root, SIGKILL);
    for (auto& [pid, fd] : held) {
        if (fd)
            ::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0);
    }
    for (auto& [pid, fd] : held) {
        pollfd gone{fd.get(), POLLIN, 0};
        if (fd)
            ::poll(&gone, 1, 5000);
    }
}

}  // namespace qivo::platform
