#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/linux/data_home.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "platform/workspace.h"

namespace qivo::platform {
namespace {

constexpr std::string_view infoSuffix = ".trashinfo";

PlatformError moveError(int err, const std::string& path, const std::string& reason) {
    return PlatformError(err,
                         "Could not move \u201C" + path + "\u201D to the Trash: " + reason + ".");
}

PlatformError moveError(int err, const std::string& path) {
    return moveError(err, path, std::strerror(err));
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string joined(const std::string& folder, std::string_view name) {
    return (folder == "/" ? "" : folder) + "/" + std::string(name);
}

// Creates `path` and its missing parents with `mode`; existing folders are accepted.
void makeFolders(const std::string& path, mode_t mode) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return;
    for (size_t end = 1; end != std::string::npos;) {
        end = path.find('/', end + 1);
        const std::string part = path.substr(0, end);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            throw errorFor(errno, "Could not create the Trash folder", part);
        if (stat(part.c_str(), &st) != 0)
            throw errorFor(errno, "Could not create the Trash folder", part);
        if (!S_ISDIR(st.st_mode))
            throw errorFor(ENOTDIR, "Could not create the Trash folder", part);
    }
}

// A folder of a shared file system that only we may use: made 0700 when missing, otherwise
// accepted only when it is a real folder (not a link) that we own.
bool ownPrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// The mount point holding `folder` (a resolved path): walk up while the device stays the same.
std::string topFolder(const std::string& folder, dev_t device) {
    std::string top = folder;
    while (top != "/") {
        struct statx sx;
        if (statx(AT_FDCWD, top.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
            (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
            (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            break;
        const std::string up = parentOf(top);
        struct stat st;
        if (stat(up.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

struct TrashFolder {
    std::string root;  // holds files/ and info/
    // Where a relative Path= starts; empty for the home trash, which records absolute paths.
    std::string top;
};

// The home trash when it lies on `device`, made 0700 where missing.
std::optional<TrashFolder> homeTrashOn(const std::string& folder, dev_t device) {
    // The home trash may not exist yet: its nearest existing folder tells its file system.
    std::string probe = folder;
    struct stat st;
    bool found = false;
    while (!(found = stat(probe.c_str(), &st) == 0) && probe != "/")
        probe = parentOf(probe);
    if (!found || st.st_dev != device)
        return std::nullopt;
    makeFolders(folder, 0700);
    for (const char* sub : {"/files", "/info"}) {
        if (mkdir((folder + sub).c_str(), 0700) != 0 && errno != EEXIST)
            throw errorFor(errno, "Could not create the Trash folder", folder + sub);
    }
    return TrashFolder{folder, ""};
}

// The trash at the top of the mount holding `item`: an administrator's "$top/.Trash/$uid" or
// our own "$top/.Trash-$uid".
TrashFolder topTrashFor(const std::string& item, dev_t device) {
    const std::string top = topFolder(parentOf(item), device);
    const std::string uid = std::to_string(getuid());
    std::vector<std::string> candidates;
    // An administrator's shared ".Trash" counts only when it is a real sticky folder.
    const std::string shared = joined(top, ".Trash");
    struct stat st;
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
        candidates.push_back(shared + "/" + uid);
    candidates.push_back(joined(top, ".Trash-" + uid));
    for (const auto& root : candidates) {
        if (ownPrivateFolder(root) && ownPrivateFolder(root + "/files") &&
            ownPrivateFolder(root + "/info"))
            return {root, top};
    }
    throw moveError(EXDEV, item,
                    "its file system has no usable Trash folder, and items are never copied "
                    "between file systems");
}

std::string localDeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the info file under the first free name, then renames the item next to it. Nothing
// when the rename cannot cross into this trash (EXDEV); every other failure throws. Either way
// no info file is left behind.
std::optional<std::string> moveInto(const TrashFolder& trash, const std::string& original,
                                    const std::string& shown) {
    const std::string recorded = trash.top.empty()  ? original
                                 : trash.top == "/" ? original.substr(1)
                                                    : original.substr(trash.top.size() + 1);
    const std::string info = "[Trash Info]\nPath=" + path_text::percentEncoded(recorded) +
                             "\nDeletionDate=" + localDeletionDate() + "\n";
    const std::string name = original.substr(original.rfind('/') + 1);
    const std::string base(path_text::utf8Prefix(name, NAME_MAX - infoSuffix.size() - 12));
    for (unsigned long n = 1;; ++n) {
        const std::string trashName = n == 1 ? base : base + "." + std::to_string(n);
        const std::string infoPath = trash.root + "/info/" + trashName + std::string(infoSuffix);
        const std::string target = trash.root + "/files/" + trashName;
        UniqueFd fd(
            open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST && n < 1000000)
                continue;
            throw moveError(errno, shown);
        }
        // The name must be free in files/ as well (a crash may have left an item without info).
        struct stat taken;
        if (lstat(target.c_str(), &taken) == 0) {
            unlink(infoPath.c_str());
            continue;
        }
        if (!writeAll(fd.get(), info) || close(fd.release()) != 0) {
            const int err = errno;
            unlink(infoPath.c_str());
            throw moveError(err, shown);
        }
        int rc = renameat2(AT_FDCWD, original.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        // File systems without RENAME_NOREPLACE: the name was just seen free.
        if (rc != 0 && errno == EINVAL)
            rc = rename(original.c_str(), target.c_str());
        if (rc == 0)
            return target;
        const int err = errno;
        unlink(infoPath.c_str());
        if (err == EEXIST)
            continue;
        if (err == EXDEV)
            return std::nullopt;
        throw moveError(err, shown);
    }
}

}  // namespace

std::optional<std::string> homeTrash() {
    const std::optional<std::string> data = dataHome();
    if (!data)
        return std::nullopt;
    return *data + "/Trash";
}

bool isTopTrashName(std::string_view name) {
    if (name == ".Trash")
        return true;
    constexpr std::string_view prefix = ".Trash-";
    return name.size() > prefix.size() && name.starts_with(prefix) &&
           std::all_of(name.begin() + prefix.size(), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::string moveToTrash(const std::string& input) {
    std::string path(path_text::withoutTrailingSlashes(input));
    if (path.empty() || path.front() != '/')
        throw moveError(EINVAL, input, "its location is not absolute");
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..")
        throw moveError(EINVAL, input, "it is not an item that can be moved");

    // Without a home folder there is no telling which trash is the user's.
    const std::optional<std::string> trash = homeTrash();
    if (!trash)
        throw moveError(ENOENT, path, "the home folder is not known");
    struct stat item;
    if (lstat(path.c_str(), &item) != 0)
        throw moveError(errno, path);
    // The parent resolved, so that walking up to the mount point and the recorded location
    // follow the real folders rather than a link's name.
    char resolved[PATH_MAX];
    if (!realpath(parentOf(path).c_str(), resolved))
        throw moveError(errno, path);
    const std::string original = joined(resolved, name);
    // The entry lives in its parent's file system, which is what a rename can reach.
    struct stat parent;
    if (stat(resolved, &parent) != 0)
        throw moveError(errno, path);

    // A bind mount shares its device with the home trash, yet a rename cannot leave it: then
    // the trash at the top of the item's own mount is used.
    if (const auto home = homeTrashOn(*trash, parent.st_dev)) {
        if (auto moved = moveInto(*home, original, path))
            return *moved;
    }
    if (auto moved = moveInto(topTrashFor(original, parent.st_dev), original, path))
        return *moved;
    throw moveError(EXDEV, path,
                    "its Trash lies on another file system, and items are never copied between "
                    "file systems");
}

}  // namespace qivo::platform
