/*
 * Runs a program to completion and collects what it writes. Its standard output goes into a pipe
 * when it is captured or when outputRead wants it chunk by chunk, and its standard error goes into
 * a pipe when captured or otherwise to /dev/null. Both pipes are drained together until they
 * close, and only then is the child reaped. The result's status is the exit code, or 128 plus the
 * signal number for a killed child, so SIGKILL gives 137.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/child_spawn.h"
#include "platform/system.h"

namespace qivo::platform {
namespace {

// Reads every open pipe to its end, whichever the child fills first, so that a child
// writing a lot to one stream never blocks while we wait on the other.
void drain(UniqueFd& out, std::string& outText, UniqueFd& err, std::string& errText,
           const std::function<void(std::string_view)>& outputRead) {
    std::array<char, 65536> buffer;
    while (out || err) {
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        // These map each poll slot back to its descriptor and its text, since either pipe may
        // already be closed.
        UniqueFd* owners[2];
        std::string* texts[2];
        if (out) {
            fds[count] = {out.get(), POLLIN, 0};
            owners[count] = &out;
            texts[count++] = &outText;
        }
        if (err) {
            fds[count] = {err.get(), POLLIN, 0};
            owners[count] = &err;
            texts[count++] = &errText;
        }
        // A poll failure other than an interruption ends the draining and leaves any unfinished
        // output unread.
        if (poll(fds.data(), count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            // A closed pipe reports POLLHUP, and the read that follows returns 0, which then
            // closes our end.
            ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
            // With outputRead set, every stdout chunk goes to it and none is kept in outText.
            if (n > 0 && outputRead && owners[i] == &out) {
                outputRead(std::string_view(buffer.data(), static_cast<size_t>(n)));
            } else if (n > 0) {
                texts[i]->append(buffer.data(), static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // Resetting the descriptor drops it from the next poll; the loop ends once both
                // are reset.
                owners[i]->reset();
            }
        }
    }
}

}  // namespace

ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         Stream out, Stream err,
                         const std::function<void(std::string_view)>& outputRead) {
    const auto program = findProgram(executable);
    if (!program)
        throw errorFor(ENOENT, "Could not start the program", executable);
    Pipe outPipe, errPipe;
    ChildPlan plan;
    plan.executable = *program;
    plan.arguments = arguments;
    if (out == Stream::capture || outputRead) {
        outPipe = makePipe();
        plan.descriptors.push_back({STDOUT_FILENO, outPipe.write.get()});
    }
    UniqueFd null;
    if (err == Stream::capture) {
        errPipe = makePipe();
        plan.descriptors.push_back({STDERR_FILENO, errPipe.write.get()});
    } else {
        null = UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        plan.descriptors.push_back({STDERR_FILENO, null.get()});
    }
    const pid_t pid = spawnChild(plan);
    // Our copies of the write ends must close, or the pipes would never report their end and drain
    // would wait forever.
    outPipe.write.reset();
    errPipe.write.reset();
    ProcessResult result;
    drain(outPipe.read, result.out, errPipe.read, result.err, outputRead);

    int status = 0;
    // The wait is retried after an interruption, and any other failure is thrown.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw errorFor(errno, "Could not wait for the program", executable);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace qivo::platform
