/*
 * Carries out the file manager's folder and file operations with POSIX and Linux calls, turning
 * each failure's errno into a thrown error through errorFor, with a message and the path it
 * concerns. Listing, attribute reads and existence checks go straight to the kernel. Removal walks
 * a tree by descriptors, unlinking each entry and descending only into real folders. Copying
 * refuses a source that is not a regular file and a target that already exists, and deletes a
 * partial copy when it fails.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/file_write.h"
#include "platform/linux/file_attributes.h"
#include "platform/path_text.h"
#include "platform/system.h"

namespace qivo::platform {
namespace {

// Empties the folder open on dirFd and takes that descriptor over: it is closed here if fdopendir
// fails, and otherwise by the handle. Each entry is first unlinked as a file. Only when that fails
// with EISDIR or EPERM is the entry opened as a folder, emptied by recursion and then removed. The
// folder itself is left for the caller to remove.
void removeInside(int dirFd, const std::string& path) {
    DirHandle dir(fdopendir(dirFd));
    if (!dir) {
        int err = errno;
        close(dirFd);
        throw errorFor(err, "Could not remove", path);
    }
    for (;;) {
        // readdir returns null both at the end and on an error, so only a reset errno tells the
        // two apart.
        errno = 0;
        dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throw errorFor(errno, "Could not remove", path);
            break;
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Built only for error messages; every call works relative to the open folder's
        // descriptor.
        std::string childPath = path + "/" + entry->d_name;
        if (unlinkat(dirfd(dir.get()), entry->d_name, 0) == 0)
            continue;
        if (errno != EISDIR && errno != EPERM)
            throw errorFor(errno, "Could not remove", childPath);
        // O_NOFOLLOW and O_DIRECTORY make this open fail for a symlink or anything that is not a
        // folder, so the recursion never leaves the tree through a link.
        int childFd = openat(dirfd(dir.get()), entry->d_name,
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0)
            throw errorFor(errno, "Could not remove", childPath);
        removeInside(childFd, childPath);
        if (unlinkat(dirfd(dir.get()), entry->d_name, AT_REMOVEDIR) != 0) {
            throw errorFor(errno, "Could not remove", childPath);
        }
    }
}

}  // namespace

// Names come back in the order readdir gives them, without "." and "..". An empty folder gives an
// empty list.
std::vector<std::string> FileManager::list(const std::string& folder) const {
    DirHandle dir(opendir(folder.c_str()));
    if (!dir)
        throw errorFor(errno, "Could not list the folder", folder);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throw errorFor(errno, "Could not list the folder", folder);
            break;
        }
        std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

PathAttributes FileManager::attributes(const std::string& path) const {
    struct statx sx;
    // AT_SYMLINK_NOFOLLOW reports a symlink itself rather than what it points to.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
        throw errorFor(errno, "Could not read the attributes of", path);
    PathAttributes a;
    a.type = S_ISREG(sx.stx_mode)   ? FileType::regular
             : S_ISDIR(sx.stx_mode) ? FileType::directory
             : S_ISLNK(sx.stx_mode) ? FileType::symlink
                                    : FileType::other;
    a.fileNumber = sx.stx_ino;
    a.modified = seconds(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    a.owner = sx.stx_uid;
    // Keeps the setuid, setgid and sticky bits along with the rwx bits, and drops the file type.
    a.permissions = sx.stx_mode & 07777;
    const dev_t device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    a.device = static_cast<std::uint64_t>(device);
    // Used only where the kernel's mask says it filled in this attribute.
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        a.mountPoint = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    } else {
        // An older kernel: another device than the folder holding it.
        struct stat parent;
        a.mountPoint =
            stat(path_text::parentPath(path).c_str(), &parent) == 0 && parent.st_dev != device;
    }
    return a;
}

EntryAttributes FileManager::entryAttributes(const std::string& path) const {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        throw errorFor(errno, "Could not read the attributes of", path);
    return entryFrom(st);
}

// stat follows links, so a symlink whose target is gone counts as absent.
bool FileManager::exists(const std::string& path) const {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool FileManager::writable(const std::string& path) const {
    // AT_EACCESS checks with the effective user and group rather than the real ones.
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::optional<std::string> FileManager::realPath(const std::string& path) const {
    // realpath with a null buffer allocates its result with malloc, hence the free. A missing
    // component or any other error gives nullopt.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

std::optional<std::string> FileManager::linkTarget(const std::string& path) const {
    // readlink truncates silently and adds no terminator, so a result that fills the buffer may
    // have been cut. The buffer doubles (256, 512, …) until the length that comes back is smaller
    // than the buffer.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

void FileManager::createFolder(const std::string& path, std::uint32_t mode, bool parents) const {
    if (parents) {
        // Each ancestor is created in turn, starting from the first '/' past the start: for
        // "/a/b/c" that is "/a" and then "/a/b". Existing ancestors are accepted, and new ones get
        // 0755 rather than mode.
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            std::string part = path.substr(0, slash);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                throw errorFor(errno, "Could not create the folder", part);
            }
        }
    }
    if (mkdir(path.c_str(), 0700) != 0) {
        int err = errno;
        struct stat st;
        // With parents, an existing folder at the path counts as success and keeps its mode;
        // anything else in the way still fails.
        if (parents && err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return;
        throw errorFor(err, "Could not create the folder", path);
    }
    // Created 0700 first, so nobody else can get in before the final mode is set.
    if (chmod(path.c_str(), mode) != 0)
        throw errorFor(errno, "Could not create the folder", path);
}

void FileManager::removeAll(const std::string& path) const {
    // Unlinking first removes a file or symlink in one call. Linux answers EISDIR for a folder and
    // POSIX allows EPERM, so only those two lead on to the folder path. A path that is already
    // gone counts as removed.
    if (unlink(path.c_str()) == 0)
        return;
    if (errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)
        throw errorFor(errno, "Could not remove", path);
    // O_NOFOLLOW refuses a symlink that took the folder's place between the unlink and this open.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw errorFor(errno, "Could not remove", path);
    removeInside(fd, path);
    // ENOENT here means something else removed the emptied folder first.
    if (rmdir(path.c_str()) != 0 && errno != ENOENT)
        throw errorFor(errno, "Could not remove", path);
}

void FileManager::copyFile(const std::string& from, const std::string& to) const {
    // Non-blocking: a named pipe in the file's place cannot hold the open.
    UniqueFd source(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source)
        throw errorFor(errno, "Could not read", from);
    struct stat st;
    if (fstat(source.get(), &st) != 0)
        throw errorFor(errno, "Could not read", from);
    if (!S_ISREG(st.st_mode))
        throw errorFor(EINVAL, "Could not copy", from);
    // O_EXCL fails if anything already exists at to. The new file takes the source's permission
    // bits, less the umask.
    UniqueFd target(
        open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
    if (!target)
        throw errorFor(errno, "Could not create", to);
    // Only failures after the target exists remove it, since only then is the file this call's
    // own.
    auto fail = [&](int err) {
        unlink(to.c_str());
        return errorFor(err, "Could not copy to", to);
    };
    if (!copyContents(source.get(), target.get()))
        throw fail(errno);
    // Released before closing so the handle does not close it a second time. The close is checked
    // because it can report a write error that copyContents did not.
    if (close(target.release()) != 0)
        throw fail(errno);
}

std::string FileManager::homeFolder() const {
    // Uses HOME when it is set and not empty, else the password database entry for the real user,
    // else the root folder.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string FileManager::temporaryFolder() const {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored in favour of /tmp.
    return std::string(path_text::withoutTrailingSlashes(tmp && tmp[0] == '/' ? tmp : "/tmp"));
}

}  // namespace qivo::platform
