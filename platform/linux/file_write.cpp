/*
 * Writes files so that readers never see one half-made. The data goes to a randomly named
 * temporary file in the target's folder, and PendingFile::commit moves it onto the target by
 * rename, either replacing an existing file or refusing to. Helpers write whole buffers and copy
 * one descriptor's contents to another, and moveWithoutReplacing falls back to such a copy when
 * the move crosses file systems.
 */
#include "platform/file_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

namespace qivo::platform {
namespace {

// Gives the folder a path's temporary file goes in: "a/b" gives "a", "/b" gives "/", and a bare
// name gives ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Renames without replacing; file systems without RENAME_NOREPLACE get a hard link, which
// refuses an existing name just the same. Returns 0 or errno.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the flag or the call is not supported here. Any other error, EEXIST
    // among them, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

bool writeAll(int fd, const std::uint8_t* data, size_t length) {
    // write may take fewer bytes than it was asked to, so the rest is written from where it
    // stopped; interrupted calls are retried.
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool copyContents(int from, int to) {
    for (;;) {
        // Null offsets use and advance both descriptors' file positions, at most 1 GiB per call. A
        // return of 0 means the source is exhausted.
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        // Only errors saying the kernel cannot copy between these descriptors lead to the
        // fallback; any other error fails the copy.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;
    }
    // Plain reads and writes from wherever copy_file_range stopped.
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || !writeAll(to, buffer.data(), static_cast<size_t>(got)))
            return false;
    }
}

PendingFile::PendingFile(std::string target, Existing existing)
    : m_target(std::move(target)), m_existing(existing) {
    // Refused at once rather than after the whole conversion; commit checks again.
    struct stat st;
    // lstat is used, so even a dangling symlink at the target counts as existing.
    if (m_existing == Existing::keep && ::lstat(m_target.c_str(), &st) == 0)
        throw errorFor(EEXIST, "Could not write", m_target);
    // One generator per thread, seeded once, so threads making files at the same moment share no
    // state.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string folder = folderOf(m_target);
    for (int attempt = 0; !m_fd; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "/.qivo-%016llx.part",
                      static_cast<unsigned long long>(random()));
        // Kept in the target's folder so the final rename stays within one file system. At the
        // root the folder adds nothing, which avoids a doubled slash.
        m_temporary = (folder == "/" ? "" : folder) + name;
        // Mode 0666 less the umask, like any file the user's programs make.
        m_fd.reset(
            ::open(m_temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        // A name clash draws another name, up to 17 tries in all. Any other failure, or a clash on
        // the last try, throws without leaving a name to remove.
        if (!m_fd && (errno != EEXIST || attempt == 16)) {
            const int err = errno;
            m_temporary.clear();
            throw errorFor(err, "Could not write", m_target);
        }
    }
}

PendingFile::~PendingFile() {
    discard();
}

void PendingFile::discard() {
    m_fd.reset();
    // Can be called twice: once the name is cleared, a later call does nothing but reset the
    // descriptor.
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

void PendingFile::commit() {
    if (m_temporary.empty())
        throw errorFor(ENOENT, "Could not write", m_target);
    auto fail = [&](int err) {
        discard();
        return errorFor(err, "Could not write", m_target);
    };
    // Closed before the move so that a write error reported by the close stops it. release keeps
    // the handle from closing the descriptor again.
    if (::close(m_fd.release()) != 0)
        throw fail(errno);
    if (m_existing == Existing::replace) {
        if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
            throw fail(errno);
    } else if (const int err = renameNoReplace(m_temporary, m_target); err != 0) {
        throw fail(err);
    }
    // Cleared so that the destructor's discard does not unlink the name.
    m_temporary.clear();
}

void moveWithoutReplacing(const std::string& from, const std::string& to) {
    const int err = renameNoReplace(from, to);
    if (err == 0)
        return;
    // Only a move across file systems is done by copying; any other failure, such as an existing
    // target, throws.
    if (err != EXDEV)
        throw errorFor(err, "Could not write", to);
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in)
        throw errorFor(errno, "Could not write", to);
    PendingFile out(to);
    if (!copyContents(in.get(), out.descriptor()))
        throw errorFor(errno, "Could not write", to);
    out.commit();
    ::unlink(from.c_str());
}

void writeFileAtomically(const std::string& path, const std::uint8_t* data, size_t length) {
    PendingFile file(path, PendingFile::Existing::replace);
    // fsync runs before commit so the data is on disk before the rename makes it visible under the
    // path.
    if (!writeAll(file.descriptor(), data, length) || ::fsync(file.descriptor()) != 0)
        throw errorFor(errno, "Could not write", path);
    file.commit();
}

}  // namespace qivo::platform
