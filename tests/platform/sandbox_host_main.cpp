// A sandbox host for the tests: each job runs the program its command line names, or, asked
// with "--describe", reports on descriptor 3 how the fork that runs jobs is set up (its
// descriptors marked when kept from the programs it starts). Asked with
// "--report <text> <how>", it reports the text and then returns 3 ("return"), returns 3 with a
// process that does not end ("linger": an exit handler that waits, run in sanitizer builds), or
// is killed before it returns ("die"). Started with "--cannot-fork", it serves as an ordinary user
// who may start no further process.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/sandbox.h"

namespace {

int describe() {
    std::string text;
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Cap", 0) == 0 || line.rfind("NoNewPrivs", 0) == 0)
                text += line + "\n";
        }
    }
    text += "fds:";
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(fds);
        while (dirent* entry = ::readdir(fds)) {
            const int fd = entry->d_name[0] != '.' ? std::stoi(entry->d_name) : own;
            if (fd != own)
                text += " " + std::to_string(fd) +
                        ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) ? "(cloexec)" : "");
        }
        ::closedir(fds);
    }
    char cwd[4096] = {};
    text += "\ncwd: " + std::string(::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    return ::write(3, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
}

// Reports `text`, then ends as `how` says.
int reportThen(const std::string& text, const std::string& how) {
    if (::write(3, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return 1;
    if (how == "die")
        ::raise(SIGTERM);
    if (how == "linger")
        std::atexit([] {
            for (;;)
                ::pause();
        });
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--cannot-fork") {
        const rlimit none{0, 0};
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0 || ::setrlimit(RLIMIT_NPROC, &none) != 0)
            return 1;
    }
    return qivo::platform::serveSandboxHost(3, [](int argc, char** argv) {
        if (argc == 2 && std::string(argv[1]) == "--describe")
            return describe();
        if (argc == 4 && std::string(argv[1]) == "--report")
            return reportThen(argv[2], argv[3]);
        ::execv(argv[0], argv);
        return 127;
    });
}
