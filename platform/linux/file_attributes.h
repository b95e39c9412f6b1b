#pragma once

// What the file manager and the walker both read from a stat record, and the folder handle
// they both list with.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "platform/system.h"

namespace qivo::platform {

// Seconds since 1970 as the program's dates hold them.
inline double seconds(std::int64_t whole, std::int64_t nanoseconds) {
    return static_cast<double>(whole) + static_cast<double>(nanoseconds) / 1e9;
}

inline EntryAttributes entryFrom(const struct stat& st) {
    EntryAttributes a;
    a.isRegular = S_ISREG(st.st_mode);
    a.isSymlink = S_ISLNK(st.st_mode);
    a.isDirectory = S_ISDIR(st.st_mode);
    a.allocatedSize = static_cast<std::int64_t>(st.st_blocks) * 512;
    a.modified = seconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    a.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return a;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

}  // namespace qivo::platform
