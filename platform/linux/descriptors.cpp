/*
 * Opens files as owned descriptors and locks them: UniqueFd closes its descriptor whenever it is
 * replaced, the open helpers refuse a symbolic link as the last path step and close on exec, and
 * each throws a PlatformError naming the path when the open fails.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system.h"

namespace qivo::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    // A negative value means nothing is held, so nothing is closed.
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
}

UniqueFd openExclusive(const std::string& path, std::uint32_t mode) {
    // With O_CREAT, O_EXCL fails with EEXIST when the path already exists, so the caller only ever
    // gets a file it created itself.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw errorFor(errno, "Could not create", path);
    return UniqueFd(fd);
}

UniqueFd openForReading(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw errorFor(errno, "Could not open", path);
    return UniqueFd(fd);
}

UniqueFd openExisting(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw errorFor(errno, "Could not open", path);
    return UniqueFd(fd);
}

bool lockExclusive(int fd) {
    // LOCK_NB never waits: an interrupted call is retried, and a lock held elsewhere returns
    // false.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return false;
        throw PlatformError(errno,
                            std::string("Could not lock a file: ") + std::strerror(errno) + ".");
    }
    return true;
}

}  // namespace qivo::platform
