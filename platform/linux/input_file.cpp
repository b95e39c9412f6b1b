/*
 * Opens a path read-only without blocking, accepts it only if it is a regular file, and keeps its
 * descriptor, size and a /proc name in one Held block. Every accessor reads that block, and read
 * uses pread at explicit offsets, so it never moves the file position.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.h"

namespace qivo::platform {

struct InputFile::Held {
    std::string path;
    UniqueFd fd;
    std::string heldName;
    std::uint64_t size = 0;
};

// The Held block is filled completely before it is stored in m_held, so a throw leaves no partly
// opened object.
InputFile::InputFile(const std::string& path) {
    auto held = std::make_shared<Held>();
    held->path = path;
    // Non-blocking: opening a named pipe for reading would otherwise wait for a writer.
    held->fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!held->fd)
        throw errorFor(errno, "Could not open", path);
    struct stat st;
    if (::fstat(held->fd.get(), &st) != 0)
        throw errorFor(errno, "Could not read", path);
    if (!S_ISREG(st.st_mode))
        throw PlatformError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                            "Could not read " + quotedName(path) + ": it is not a regular file.");
    // This names the already opened file within this process, even if the path is later renamed or
    // replaced.
    held->heldName = "/proc/self/fd/" + std::to_string(held->fd.get());
    // The size is taken once at opening and is never refreshed.
    held->size = static_cast<std::uint64_t>(st.st_size);
    m_held = std::move(held);
}

const std::string& InputFile::path() const {
    return m_held->path;
}

int InputFile::descriptor() const {
    return m_held->fd.get();
}

const std::string& InputFile::heldName() const {
    return m_held->heldName;
}

std::uint64_t InputFile::size() const {
    return m_held->size;
}

std::vector<std::uint8_t> InputFile::read(std::uint64_t offset, std::size_t length) const {
    std::vector<std::uint8_t> bytes(length);
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so it loops. A return of zero means end of file, so
    // offset 90 and length 20 on a 100-byte file gives 10 bytes.
    while (done < length) {
        const ssize_t n = ::pread(m_held->fd.get(), bytes.data() + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw errorFor(errno, "Could not read", m_held->path);
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace qivo::platform
