#pragma once

// File system, processes and folders of the signed-in user. Plain C++ on top of POSIX;
// every failure throws a PlatformError whose what() is a complete sentence naming the item.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qivo::platform {

class PlatformError : public std::system_error {
public:
    // `sentence` is the whole message, shown to the user as it stands.
    PlatformError(int err, std::string sentence);
    const char* what() const noexcept override { return m_sentence.c_str(); }

private:
    std::string m_sentence;
};

// A file's name or path in quotation marks, as sentences show it: “name”. Line breaks and
// other control characters are written as escapes (\n, \x1b), so the sentence stays on one line;
// bytes that are not UTF-8 are shown as U+FFFD, as the file manager shows them, so the
// sentence is always valid text.
std::string quotedName(std::string_view name);

// Builds "<action> “<path>”: <reason>." from errno `err`, e.g.
// "Could not list the folder “/a/b”: Permission denied."
PlatformError errorFor(int err, std::string_view action, std::string_view path);

enum class FileType { regular, directory, symlink, other };

// Attributes of one path, the entry itself (a final link is not followed).
struct PathAttributes {
    FileType type = FileType::other;
    std::uint64_t fileNumber = 0;
    std::optional<double> modified;  // seconds since 1970, with nanoseconds
    std::uint32_t owner = 0;
    std::uint32_t permissions = 0;  // the mode's permission bits
    std::uint64_t device = 0;
    bool mountPoint = false;  // the root of a mount (a bind mount of a folder included)
};

// The four attributes a walk prefetches for each entry.
struct EntryAttributes {
    bool isRegular = false;
    bool isSymlink = false;
    bool isDirectory = false;
    std::optional<std::int64_t> allocatedSize;  // st_blocks × 512
    std::optional<double> modified;
    // The status-change time (st_ctim) in nanoseconds since 1970. Every change of the entry
    // (contents, name, links, dates, owner, permissions) sets it to the current time; nobody
    // can set it back, and reading never moves it.
    std::int64_t changed = 0;
};

struct WalkEntry {
    const std::string& path;  // full path, valid only during the visit
    std::string_view name;
    const EntryAttributes& attributes;
    int depth;  // 1 for a direct child of the root
};

enum class WalkAction { proceed, skipDescendants, stop };

struct WalkOptions {
    bool skipHidden = false;  // entries whose name begins with "."
    // Yield entries in ascending byte order of their full paths (siblings sorted; a folder's
    // contents come after every sibling whose name sorts before "<name>/"). Memory stays
    // bounded by the breadth of the tree.
    bool pathOrder = false;
};

using WalkVisitor = std::function<WalkAction(const WalkEntry&)>;
// Called with the path that failed and errno; returns true to go on, false to stop the walk.
using WalkErrorHandler = std::function<bool(const std::string& path, int err)>;

// A child process's outcome. `status` is the exit status, or 128 + signal number.
struct ProcessResult {
    int status = 0;
    std::string out;
    std::string err;
};

enum class Stream { discard, capture };

// Sets, while the process still has a single thread, the environment variables that the
// libraries it uses would otherwise add later from any thread (adding one is unsafe while
// another thread reads the environment). The program and the test programs call it first.
void settleEnvironment();

// Whether the machine shows a graphics processor the desktop's OpenGL can draw with: a render or
// card node under /dev/dri, or the proprietary driver's control node. False also when the user
// asked OpenGL to draw in software (LIBGL_ALWAYS_SOFTWARE).
bool graphicsProcessorPresent();

// The processors this process may run on (its affinity, which a container or `taskset` can
// narrow), at least 1.
unsigned usableProcessors();

class FileManager {
public:
    // Names of the direct children of a folder, hidden ones included, in the file system's
    // order. Throws when the folder cannot be listed.
    std::vector<std::string> list(const std::string& folder) const;

    // Walks every descendant of `root` without following links. Throws when `root` itself
    // cannot be opened as a folder; later read errors go to `onError`.
    void walk(const std::string& root, const WalkOptions& options, const WalkVisitor& visit,
              const WalkErrorHandler& onError) const;

    PathAttributes attributes(const std::string& path) const;
    EntryAttributes entryAttributes(const std::string& path) const;
    bool exists(const std::string& path) const;  // follows links
    // Whether this process may change the entry (its effective ids, the file system mounted
    // for writing); for a folder, whether entries may be added, removed or renamed in it.
    bool writable(const std::string& path) const;
    std::optional<std::string> realPath(const std::string& path) const;
    // The text a symbolic link holds, as written (never resolved); nothing when the entry is
    // not a link or cannot be read.
    std::optional<std::string> linkTarget(const std::string& path) const;

    // Creates `path` with exactly `mode` (the umask does not apply to it); with `parents`,
    // missing parents are made with 0755 and an existing folder is accepted.
    void createFolder(const std::string& path, std::uint32_t mode, bool parents) const;
    // Removes an item and everything below it; links are removed, never followed.
    // A missing item is not an error.
    void removeAll(const std::string& path) const;
    // Copies a regular file to a destination that must not exist; never replaces anything.
    // Throws with EEXIST when the destination is taken.
    void copyFile(const std::string& from, const std::string& to) const;

    std::string homeFolder() const;       // $HOME
    std::string temporaryFolder() const;  // $TMPDIR when set and absolute, else /tmp
};

// An owned file descriptor, closed when it goes away.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// open(O_RDWR|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, mode). Throws on failure.
UniqueFd openExclusive(const std::string& path, std::uint32_t mode);
// open(O_RDONLY|O_NOFOLLOW|O_CLOEXEC). Throws on failure.
UniqueFd openForReading(const std::string& path);
// open(O_RDWR|O_NOFOLLOW|O_CLOEXEC) of an existing file. Throws on failure.
UniqueFd openExisting(const std::string& path);
// flock(LOCK_EX|LOCK_NB): true when taken, false when another holder has it.
bool lockExclusive(int fd);

// Runs `executable` with `arguments` (no shell). A name without "/" is looked up on PATH.
// Standard input is the null device; captured streams are read to their end before the wait.
// With `outputRead`, standard output is handed to it as it arrives rather than kept (`out`
// then says nothing). Throws when the process cannot be started.
ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         Stream out = Stream::capture, Stream err = Stream::capture,
                         const std::function<void(std::string_view)>& outputRead = {});

}  // namespace qivo::platform
