/*
 * Holds the file, process and network helpers that the gtest binaries share. Temporary folders and
 * written trees live below TMPDIR, which test_main points at a private root. Code that must run
 * unprivileged goes through runAsNobody, which forks, drops to the user nobody, and reaches build
 * files through reachableByNobody copies that are cached for the whole process. Holder and
 * LoopbackListener own a child process or a socket and release it in their destructors. The /proc
 * readers parse each process's stat line after its last ')', because a process name may itself
 * contain brackets.
 */
#include "tests/support/test_support.h"
#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/tools.h"

namespace qivo::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = std::string(std::getenv("TMPDIR")) + "/t-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp makes the folder readable by its owner only. Opening it up lets runAsNobody children
    // reach it.
    chmod(pattern.c_str(), 0755);
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Folders a test made unreadable or read-only must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(
             m_path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows links, so links are skipped to leave their targets alone. Each folder is
        // opened up before increment() tries to enter it, which lets the walk reach into folders a
        // test had locked.
        if (!it->is_symlink())
            chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(m_path, ec);
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream is checked only after writing, so a failed open and a failed write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void setModified(const fs::path& path, double seconds) {
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    // Splits the fraction into nanoseconds, for example 12.25 into 12 s and 250000000 ns. Access
    // time and modification time are set to the same value.
    times[0].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[0].tv_sec)) * 1e9);
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat failed for " + path.string());
    }
}

void ageTree(const fs::path& root, double secondsAgo) {
    const double when = now() - secondsAgo;
    // symlink_status keeps a link to a folder from being walked. Only the link itself is aged.
    if (fs::is_directory(fs::symlink_status(root))) {
        for (auto& entry : fs::recursive_directory_iterator(root))
            setModified(entry.path(), when);
    }
    setModified(root, when);
}

int inPrivateMounts(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The child gets its own mount namespace, and / is made recursively private so that mounts
        // made here do not spread back to the parent's table.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            _exit(3);
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        // The parent sees only this exit code, because failures recorded in the child's copy of
        // the gtest state are lost. _exit keeps the child from running the exit handlers it copied
        // from the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void mountTmpfs(const fs::path& at, const std::string& options) {
    fs::create_directories(at);
    if (mount("qivo-test", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
        throw std::runtime_error("could not mount a tmpfs on " + at.string());
}

uid_t nobodyUid() {
    const passwd* pw = getpwnam("nobody");
    // When no nobody entry exists, the fixed 65534 is used, and runAsNobody falls back to the same
    // value.
    return pw ? pw->pw_uid : 65534;
}

namespace {

// Whether others may enter every folder above `path` and read it (and run it, when it runs).
bool othersReach(const fs::path& path) {
    struct stat info {};
    // The file must be readable by others. If its owner may run it, others must be able to run it
    // too.
    if (::stat(path.c_str(), &info) != 0 || !(info.st_mode & S_IROTH) ||
        ((info.st_mode & S_IXUSR) && !(info.st_mode & S_IXOTH)))
        return false;
    for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return false;
        // The parent of "/" is "/" again, so the walk stops there instead of looping. A relative
        // path ends when its parent becomes empty.
        if (folder == folder.root_path())
            break;
    }
    return true;
}

// The sanitizers' options with every suppression file that nobody cannot read swapped for a
// copy it can.
void reachableSuppressions() {
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (!value)
            continue;
        std::string options = value;
        const std::string key = "suppressions=";
        // Every suppressions= value is replaced in place, for example
        // "halt_on_error=1:suppressions=/src/x.supp" becomes the same text with the copy's path.
        // The search starts again one character after the match, so the next key is found.
        for (size_t at = options.find(key); at != std::string::npos;
             at = options.find(key, at + 1)) {
            const size_t start = at + key.size();
            const size_t end = std::min(options.find(':', start), options.size());
            const std::string file = options.substr(start, end - start);
            // Only absolute paths are swapped, and relative or empty values stay as they are.
            if (!file.empty() && file[0] == '/')
                options.replace(start, end - start, reachableByNobody(file).string());
        }
        setenv(name, options.c_str(), 1);
    }
}

}  // namespace

fs::path reachableByNobody(const fs::path& path) {
    static std::mutex mutex;
    static std::map<fs::path, fs::path> copies;
    std::lock_guard lock(mutex);
    if (othersReach(path))
        return path;
    // A copy made in a temporary folder a test has since removed is made again.
    if (const auto found = copies.find(path); found != copies.end() && fs::exists(found->second))
        return found->second;
    // The private temporary folder of the test program, which others may enter.
    const fs::path base = fs::path(std::getenv("TMPDIR")) / "for-nobody";
    // For example, /build/libexec/qivo becomes $TMPDIR/for-nobody/libexec/qivo. Two sources that
    // share their last two names share one copy, which overwrite_existing refreshes.
    const fs::path copy = base / path.parent_path().filename() / path.filename();
    fs::create_directories(copy.parent_path());
    fs::copy(path, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Opens up each level the copy hangs from, and then every entry of a copied folder.
    chmod(base.c_str(), 0755);
    chmod(copy.parent_path().c_str(), 0755);
    chmod(copy.c_str(), 0755);
    if (fs::is_directory(copy))
        for (const auto& entry : fs::recursive_directory_iterator(copy))
            chmod(entry.path().c_str(), 0755);
    copies[path] = copy;
    return copy;
}

int runAsNobody(const std::function<int()>& body) {
    // Copied here, once for the process, rather than in every child.
    const fs::path tools = reachableByNobody(fs::path(platform::toolPath("x")).parent_path());
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Runs in the child only, so the parent's tool folder and sanitizer options stay
        // untouched.
        platform::setToolFolder(tools.string());
        reachableSuppressions();
        const passwd* pw = getpwnam("nobody");
        gid_t gid = pw ? pw->pw_gid : 65534;
        uid_t uid = pw ? pw->pw_uid : 65534;
        // Supplementary groups are dropped first, while privileges remain. Without root setgroups
        // fails, and that is tolerated. The group ids must change before the user id, because once
        // the uid is dropped the gids can no longer be changed.
        if (setgroups(0, nullptr) != 0 && getuid() == 0)
            _exit(125);
        if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(126);
        // Exit codes 124 to 127 mean the body threw, the ids could not be changed, or setgroups
        // failed under root.
        int code = 127;
        try {
            code = body();
        } catch (...) {
            code = 124;
        }
        _exit(code);
    }
    int status = 0;
    // Retries until waitpid reaps the child.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string messageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "<no error>";
}

std::string percentDecoded(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only when at least two characters follow it. Otherwise it is copied as
        // it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

Holder::Holder(const std::string& script, const fs::path& path) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // "sh" becomes $0 and the path $1. The script's standard output is the pipe, so its
        // "ready" reaches the parent.
        execl("/bin/sh", "sh", "-c", script.c_str(), "sh", path.c_str(), nullptr);
        _exit(127);
    }
    // Once the parent's write end is closed, read returns at end of file if the script exits
    // without writing, instead of blocking.
    close(fds[1]);
    char buffer[6] = {};
    const ssize_t n = read(fds[0], buffer, 5);
    close(fds[0]);
    // Exactly the five bytes "ready" must arrive in one read.
    if (n != 5 || std::string(buffer) != "ready")
        throw std::runtime_error("the holder did not start");
}

Holder::~Holder() {
    // The child is also reaped, so no zombie is left behind.
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}

LoopbackListener::LoopbackListener()
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    // Port zero lets the kernel choose a free port, and getsockname then reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 64) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no listener on 127.0.0.1");
    m_port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(m_fd);
}

int LoopbackListener::connections() const {
    int count = 0;
    // The socket is non-blocking, so accept4 fails as soon as no connection is pending. Each call
    // drains and counts only what queued since the previous call.
    for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count)
        ::close(fd);
    return count;
}

namespace {

// "pid (name) state ppid …" of a process; empty when it is gone.
std::string statLine(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat;
    std::getline(in, stat);
    return stat;
}

}  // namespace

std::vector<pid_t> processesBelow(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = statLine(name);
        const size_t close = stat.rfind(')');  // the name may hold anything
        // The stat line reads ") S 123 …", so the parent id starts four characters after the last
        // ')'.
        if (close != std::string::npos && stat.size() > close + 4)
            all.emplace_back(std::stoi(name), std::atoi(stat.c_str() + close + 4));
    }
    // The first process of a sandbox: whatever joined its process namespace is the sandbox's
    // too, wherever it was started from.
    std::error_code error;
    const auto pidSpace = [&](pid_t pid) {
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", error).native();
    };
    const std::string rootSpace = pidSpace(root);
    // Sandbox handling applies only when the root's process namespace is readable and differs from
    // this program's own.
    const bool sandboxed = !rootSpace.empty() && rootSpace != pidSpace(::getpid());
    std::vector<pid_t> found{root};
    if (sandboxed) {
        for (const auto& [pid, parent] : all)
            if (pid != root && pidSpace(pid) == rootSpace)
                found.push_back(pid);
    }
    // found grows while it is being scanned, so children of children are picked up. The find check
    // keeps each process from being listed twice.
    for (size_t i = 0; i < found.size(); ++i) {
        for (const auto& [pid, parent] : all)
            if (parent == found[i] && std::find(found.begin(), found.end(), pid) == found.end())
                found.push_back(pid);
    }
    // Only descendants are returned, not the root itself.
    found.erase(found.begin());
    return found;
}

std::string processName(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename();
}

bool processEnded(pid_t pid) {
    const std::string stat = statLine(std::to_string(pid));
    const size_t close = stat.rfind(')');
    // A missing stat line means the process is gone. Otherwise the state letter two characters
    // after ')' is checked for a zombie.
    return close == std::string::npos || (stat.size() > close + 2 && stat[close + 2] == 'Z');
}

}  // namespace qivo::test
