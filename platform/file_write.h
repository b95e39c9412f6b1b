#pragma once

// Whole-file writes: a file appears at its target complete, or not at all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system.h"

namespace qivo::platform {

// A new file written under a hidden temporary name in its target's folder (so the final move
// stays on one file system) and moved to the target by commit(). The temporary name is short
// and does not grow with the target's, so a target whose name is as long as names go still
// gets one. Without commit() the temporary file is removed. Errors name the target.
class PendingFile {
public:
    enum class Existing {
        keep,     // never replace a file at the target: refused at once, and again on commit
        replace,  // an existing file at the target is replaced on commit
    };
    explicit PendingFile(std::string target, Existing existing = Existing::keep);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& target() const { return m_target; }
    // The open temporary file, for writing through the descriptor or by name.
    int descriptor() const { return m_fd.get(); }
    const std::string& temporaryPath() const { return m_temporary; }

    // Closes the temporary file and moves it to the target. Throws PlatformError (EEXIST when
    // a file appeared at a target that is kept); the temporary file is then removed.
    void commit();
    // Removes the temporary file now; later calls do nothing.
    void discard();

private:
    std::string m_target;
    Existing m_existing;
    std::string m_temporary;
    UniqueFd m_fd;
};

// Moves `from` to `to` without replacing anything at `to` (EEXIST); across file systems the
// content is copied into a new file beside `to` first. Throws PlatformError naming `to`.
void moveWithoutReplacing(const std::string& from, const std::string& to);

// Writes `bytes` to `path` as a whole, flushed to disk, replacing what was there. On failure
// nothing is left behind and a PlatformError names `path`.
void writeFileAtomically(const std::string& path, const std::uint8_t* data, size_t length);
inline void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    writeFileAtomically(path, bytes.data(), bytes.size());
}

// Writes all of `data` to `fd`; false (errno set) on failure.
bool writeAll(int fd, const std::uint8_t* data, size_t length);
// Copies everything from the current offset of `from` to `to`, in the kernel where it can;
// false (errno set) on failure.
bool copyContents(int from, int to);

}  // namespace qivo::platform
