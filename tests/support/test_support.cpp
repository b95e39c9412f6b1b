#include "tests/support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qivo::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = std::string(std::getenv("TMPDIR")) + "/t-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    chmod(pattern.c_str(), 0755);
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Folders a test made unreadable or read-only must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(
             m_path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink())
            chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(m_path, ec);
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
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
    times[0].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[0].tv_sec)) * 1e9);
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat failed for " + path.string());
    }
}

void ageTree(const fs::path& root, double secondsAgo) {
    const double when = now() - secondsAgo;
    if (fs::is_directory(fs::symlink_status(root))) {
        for (auto& entry : fs::recursive_directory_iterator(root))
            setModified(entry.path(), when);
    }
    setModified(root, when);
}

uid_t nobodyUid() {
    const passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

int runAsNobody(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const passwd* pw = getpwnam("nobody");
        gid_t gid = pw ? pw->pw_gid : 65534;
        uid_t uid = pw ? pw->pw_uid : 65534;
        if (setgroups(0, nullptr) != 0 && getuid() == 0)
            _exit(125);
        if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(126);
        int code = 127;
        try {
            code = body();
        } catch (...) {
            code = 124;
        }
        _exit(code);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qivo::test
