#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/system.h"

extern char** environ;

namespace qivo::platform {
namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe makePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw PlatformError(errno,
                            std::string("Could not create a pipe: ") + std::strerror(errno) + ".");
    }
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Reads every open pipe to its end, whichever the child fills first, so that a child
// writing a lot to one stream never blocks while we wait on the other.
void drain(UniqueFd& out, std::string& outText, UniqueFd& err, std::string& errText) {
    std::array<char, 65536> buffer;
    while (out || err) {
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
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
        if (poll(fds.data(), count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                texts[i]->append(buffer.data(), static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                owners[i]->reset();
            }
        }
    }
}

}  // namespace

ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         Stream out, Stream err) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    Pipe outPipe, errPipe;
    if (out == Stream::capture)
        outPipe = makePipe();
    if (err == Stream::capture)
        errPipe = makePipe();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out == Stream::capture) {
        posix_spawn_file_actions_adddup2(&actions, outPipe.write.get(), 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (err == Stream::capture) {
        posix_spawn_file_actions_adddup2(&actions, errPipe.write.get(), 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }

    pid_t pid = 0;
    const bool search = executable.find('/') == std::string::npos;
    int rc = search
                 ? posix_spawnp(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ)
                 : posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw errorFor(rc, "Could not start the program", executable);

    outPipe.write.reset();
    errPipe.write.reset();
    ProcessResult result;
    drain(outPipe.read, result.out, errPipe.read, result.err);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw errorFor(errno, "Could not wait for the program", executable);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace qivo::platform
