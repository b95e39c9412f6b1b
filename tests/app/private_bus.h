#pragma once

// A session bus of the test's own (a dbus-daemon started for it and ended with the object), so
// that no test reaches the desktop's bus or another test's programs.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qivo::test {

class PrivateBus {
public:
    PrivateBus() {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipe[0]);
            ::dup2(pipe[1], 3);
            // It warns that it may not raise its descriptor limit, which is of no concern here.
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                ::dup2(quiet, 2);
            ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                    "--print-address=3", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        char buffer[512];
        ssize_t length = 0;
        // The daemon prints its address once it listens, ending it with a new line.
        while (length < static_cast<ssize_t>(sizeof buffer)) {
            const ssize_t got = ::read(pipe[0], buffer + length, sizeof buffer - length);
            if (got <= 0)
                break;
            length += got;
            if (buffer[length - 1] == '\n')
                break;
        }
        ::close(pipe[0]);
        if (length > 0 && buffer[length - 1] == '\n')
            m_address.assign(buffer, static_cast<size_t>(length - 1));
    }
    ~PrivateBus() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon could not be started.
    const std::string& address() const { return m_address; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

}  // namespace qivo::test
