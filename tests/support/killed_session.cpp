#include "tests/support/killed_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "converter/engine/result_session.h"
#include "tests/support/test_support.h"

namespace qivo::test {

// Forks a child that creates a ResultSession holding one result file, writes the session folder's
// path to a pipe and then waits indefinitely. The parent reads the path, kills the child with
// SIGKILL and reaps it. The folder and its file therefore stay behind with no live process holding
// the session.
std::filesystem::path sessionOfAKilledProcess() {
    int ready[2];
    if (::pipe(ready) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return {};
    }
    if (child == 0) {
        ::close(ready[0]);
        ResultSession session;
        writeFile(session.directory() / "row" / "picture-converted.png", "result");
        const std::string path = session.directory().string();
        [[maybe_unused]] auto written = ::write(ready[1], path.data(), path.size());
        ::close(ready[1]);
        // pause keeps the child holding the session until SIGKILL arrives, so the session's
        // destructor never runs.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char buffer[4096];
    const ssize_t length = ::read(ready[0], buffer, sizeof buffer);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return length > 0 ? std::filesystem::path(std::string(buffer, static_cast<size_t>(length)))
                      : std::filesystem::path();
}

}  // namespace qivo::test
