// The document tool's own LibreOffice, started for one file when the warm document service
// cannot help. Every run gets its own profile and temporary folder (LibreOffice runs sharing a
// profile fail silently), both removed whatever happens, and runs in LibreOffice's sandbox
// where bubblewrap can make one.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/document_service.h"
#include "platform/path_text.h"
#include "platform/sandbox.h"
#include "platform/system.h"
#include "tools/textutil/textutil.h"

extern char** environ;

namespace qivo::textutil {

namespace fs = std::filesystem;

namespace {

// The private folder with the profile, LibreOffice's temporary files, the input copy and the
// output; removed when the run ends, however it ends.
class Workspace {
public:
    Workspace() {
        const char* tmp = std::getenv("TMPDIR");
        fs::path base = (tmp && tmp[0] == '/') ? fs::path(tmp) : fs::path("/tmp");
        std::string pattern = (base / "qivo-textutil-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw Failure{"Could not create a temporary folder in " +
                          platform::quotedName(base.string()) + ": " + std::strerror(errno) + "."};
        m_root = pattern;
        for (const char* name : {"profile", "tmp", "in", "out"})
            fs::create_directory(m_root / name);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const fs::path& root() const { return m_root; }
    fs::path operator/(const char* name) const { return m_root / name; }

private:
    fs::path m_root;
};

// Copies a profile folder, leaving out LibreOffice's log files: what is kept is settings only.
bool copyProfile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to, error);
    for (auto it = fs::recursive_directory_iterator(from, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path destination = to / fs::relative(it->path(), from, error);
        if (it->is_directory(error))
            fs::create_directories(destination, error);
        else if (it->is_regular_file(error) && it->path().extension() != ".log")
            fs::copy_file(it->path(), destination, error);
    }
    return !error;
}

// A profile kept in the cache folder and copied into each run's private profile: started from
// it, a short conversion takes a fifth to a quarter less time, and LibreOffice a quarter less
// memory, than from nothing (bench/document-profile.sh). Keyed by the installed LibreOffice
// and our settings, so that an upgrade of either starts a new one. Everything about it is
// optional.
class ProfileTemplate {
public:
    explicit ProfileTemplate(const std::string& office) {
        fs::path cache;
        if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
            cache = xdg;
        else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
            cache = fs::path(home) / ".cache";
        struct stat info {};
        if (cache.empty() || ::stat(office.c_str(), &info) != 0)
            return;
        m_key = office + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_size) +
                " settings 2";
        m_folder = cache / "qivo" / "textutil-profile";
    }

    // Fills `profile` from the template; false when there is none to use.
    bool seed(const fs::path& profile) const {
        std::error_code error;
        if (m_folder.empty() || readKey(m_folder) != m_key ||
            !fs::is_directory(fs::symlink_status(m_folder / "user", error)))
            return false;
        if (!copyProfile(m_folder / "user", profile / "user")) {
            fs::remove_all(profile / "user", error);
            return false;
        }
        return true;
    }

    // Keeps the profile of a successful run as the template.
    void keep(const fs::path& profile) const {
        if (m_folder.empty())
            return;
        std::error_code error;
        fs::create_directories(m_folder.parent_path(), error);
        std::string pattern = (m_folder.parent_path() / ".textutil-profile-XXXXXX").string();
        if (error || !::mkdtemp(pattern.data()))
            return;
        const fs::path staging = pattern;
        if (copyProfile(profile / "user", staging / "user")) {
            std::ofstream(staging / "key") << m_key;
            // Whatever is there could not be used (another LibreOffice's, or damaged): replace
            // it. A concurrent run may install its own copy first; either one will do.
            const fs::path stale = staging.string() + "-stale";
            if (::rename(m_folder.c_str(), stale.c_str()) == 0)
                fs::remove_all(stale, error);
            if (::rename(staging.c_str(), m_folder.c_str()) == 0)
                return;
        }
        fs::remove_all(staging, error);
    }

    // A failed run may be the template's fault: the next run starts from nothing again.
    void discard() const {
        if (m_folder.empty())
            return;
        std::error_code error;
        const fs::path doomed = m_folder.string() + "-" + std::to_string(::getpid());
        if (::rename(m_folder.c_str(), doomed.c_str()) == 0)
            fs::remove_all(doomed, error);
    }

private:
    static std::string readKey(const fs::path& folder) {
        std::ifstream in(folder / "key");
        std::string key;
        std::getline(in, key);
        return key;
    }

    std::string m_key;
    fs::path m_folder;
};

struct Outcome {
    bool timedOut = false;
    bool interrupted = false;
    int status = 0;
};

// Sends SIGKILL through a process descriptor; nothing when there is none or it has ended.
void killThrough(int pidfd) {
    if (pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

// Waits for the child, ending its whole process group on timeout or when we are told to stop.
// `inner` is the sandbox's first process inside (or -1): it leads a session of its own, which
// a signal to the group does not reach, and everything in the sandbox ends with it.
Outcome await(pid_t pid, int seconds, int inner) {
    Outcome outcome;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            outcome.status = status;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || g_stopSignal) {
            outcome.timedOut = left <= 0;
            outcome.interrupted = g_stopSignal != 0;
            ::kill(-pid, SIGTERM);
            for (int i = 0; i < 40 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
                ::usleep(50'000);
            ::kill(-pid, SIGKILL);
            killThrough(inner);
            ::waitpid(pid, &status, 0);
            break;
        }
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1000)));
        } else {
            ::usleep(20'000);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    // Anything LibreOffice left running in its group would hold the profile we are removing.
    ::kill(-pid, SIGKILL);
    killThrough(inner);
    return outcome;
}

// The reason LibreOffice gave ("Error: source file could not be loaded"), if any.
std::string libreOfficeReason(const fs::path& log) {
    std::ifstream in(log);
    std::string line, reason;
    while (std::getline(in, line)) {
        if (line.rfind("Error: ", 0) == 0) {
            reason = line.substr(7);
            while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back())))
                reason.pop_back();
        }
    }
    return reason;
}

// The descriptor bubblewrap reports on once the sandbox is up.
constexpr int sandboxInfoFd = 3;

// Starts `args` in its own process group with standard output and error going to `log`.
// With `info`, bubblewrap's report descriptor goes to the child as sandboxInfoFd.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const fs::path& log, int info) {
    std::vector<char*> argv, envp;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (info >= 0)
        posix_spawn_file_actions_adddup2(&actions, info, sandboxInfoFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a hung LibreOffice can be ended with all its children.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults, empty;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        throw Failure{std::string("Could not start LibreOffice: ") + std::strerror(spawned) + "."};
    return pid;
}

// Whether bubblewrap reported a running sandbox (true), or ended without one (false: it
// cannot make one here, for instance inside another sandbox). On a report, `inner` becomes a
// descriptor of the sandbox's first process, read from the report's "child-pid" while
// bubblewrap still holds that process, so the number cannot name another process yet. A stop
// asked for meanwhile still waits for the report (a sandbox starts in milliseconds): a sandbox
// ended before its report could leave its inside running.
bool sandboxRuns(int info, platform::UniqueFd& inner) {
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return true;  // undecided: the wait for LibreOffice deals with it
        pollfd entry{info, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return true;
        char buffer[256];
        const ssize_t n = ::read(info, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !report.empty();
        report.append(buffer, static_cast<size_t>(n));
        if (report.find('}') == std::string::npos)
            continue;
        if (const auto child = platform::sandboxReportNumber(report, "child-pid");
            child && *child > 0)
            inner.reset(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(*child), 0)));
        return true;
    }
}

}  // namespace

void convertFresh(const Job& job, const fs::path& target) {
    const auto office = platform::findOffice();
    if (!office)
        throw Failure{
            "LibreOffice is needed to convert documents: install LibreOffice Writer "
            "(the soffice program was not found)."};

    Workspace work;
    copyInto(job.input, work / "in" / job.inputName().c_str());
    const fs::path log = work / "tmp" / "soffice.log";
    const ProfileTemplate profileTemplate(*office);
    const bool seeded = profileTemplate.seed(work / "profile");
    if (!seeded)
        platform::writeOfficeSettings(work / "profile", *office);

    std::vector<std::string> command = {
        *office,
        "-env:UserInstallation=file://" + path_text::percentEncoded((work / "profile").native()),
        "--headless",
        "--invisible",
        "--nologo",
        "--norestore",
        "--nolockcheck",
        "--nodefault"};
    if (job.importFilter)
        command.push_back(
            "--infilter=" + job.importFilter->name +
            (job.importFilter->options.empty() ? "" : ":" + job.importFilter->options));
    command.insert(command.end(),
                   {"--convert-to",
                    job.ext + ":" + job.exportFilter.name +
                        (job.exportFilter.options.empty() ? "" : ":" + job.exportFilter.options),
                    "--outdir", (work / "out").string(), (work / "in" / job.inputName().c_str())});

    // LibreOffice's own temporary files go into our folder too.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "TMPDIR=", 7) != 0)
            environment.emplace_back(*entry);
    environment.push_back("TMPDIR=" + (work / "tmp").string());

    pid_t pid = -1;
    // Stays open while the sandbox lives: bubblewrap may report on it again.
    platform::UniqueFd read;
    platform::UniqueFd inner;
    std::vector<std::string> sandboxed = platform::officeSandbox(
        {work.root()}, {fs::path(*office).parent_path()}, /*dieWithParent=*/true);
    if (!sandboxed.empty()) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read.reset(fds[0]);
            platform::UniqueFd write(fds[1]);
            sandboxed.insert(sandboxed.end(),
                             {"--info-fd", std::to_string(sandboxInfoFd), "--setenv", "TMPDIR",
                              (work / "tmp").string(), "--"});
            sandboxed.insert(sandboxed.end(), command.begin(), command.end());
            pid = spawn(sandboxed, environment, log, write.get());
            write.reset();
            if (!sandboxRuns(read.get(), inner)) {
                int status = 0;
                ::waitpid(pid, &status, 0);
                pid = -1;  // no sandbox to be had: LibreOffice runs as it is
            }
        }
    }
    if (pid < 0)
        pid = spawn(command, environment, log, -1);

    const Outcome outcome = await(pid, timeLimitSeconds, inner.get());
    const std::string name = platform::quotedName(job.displayName);
    if (outcome.interrupted)
        throw Failure{"The conversion of " + name + " was stopped."};
    const fs::path result = work / "out" / job.outputName().c_str();
    if (seeded && (outcome.timedOut || !fs::exists(result)))
        profileTemplate.discard();
    if (outcome.timedOut)
        throw Failure{"LibreOffice did not finish converting " + name + " within " +
                      std::to_string(timeLimitSeconds) +
                      (timeLimitSeconds == 1 ? " second" : " seconds") + " and was stopped."};

    std::error_code error;
    const auto size =
        fs::is_regular_file(fs::symlink_status(result, error)) ? fs::file_size(result, error) : 0;
    if (size == 0) {
        std::string reason = libreOfficeReason(log);
        if (reason.empty() && WIFSIGNALED(outcome.status))
            reason = std::string("it ended with the signal ") + strsignal(WTERMSIG(outcome.status));
        std::string ext = job.ext;
        for (char& c : ext)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        throw Failure{"LibreOffice could not convert " + name + " to " + ext +
                      (reason.empty() ? "." : ": " + reason + ".")};
    }
    deliver(job, result, target);
    if (!seeded)
        profileTemplate.keep(work / "profile");
}

}  // namespace qivo::textutil
