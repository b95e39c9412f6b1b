#include "converter/engine/result_session.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include "converter/engine/unique_name.h"
#include "core/helpers.h"
#include "core/uuid.h"

namespace qivo {

namespace fs = std::filesystem;

namespace {

// A session is built under this prefix, which the sweep of live and stale sessions never
// touches, and renamed to "session-…" only once its lease is locked.
constexpr std::string_view birthPrefix = ".birth-";
// A birth folder older than this was left by a process that died while making it.
constexpr double abandonedBirthSeconds = 3600;

bool abandonedBirth(const fs::path& entry) {
    try {
        const platform::PathAttributes attributes = fm().attributes(entry.native());
        const double age =
            static_cast<double>(std::time(nullptr)) - attributes.modified.value_or(0);
        return attributes.type == platform::FileType::directory && age > abandonedBirthSeconds;
    } catch (const std::exception&) {
        return false;
    }
}

void sweep(const fs::path& base) {
    std::vector<std::string> names;
    try {
        names = fm().list(base.native());
    } catch (const std::exception&) {
        return;
    }
    for (const auto& name : names) {
        const fs::path entry = base / name;
        if (name.starts_with(birthPrefix) && abandonedBirth(entry)) {
            try {
                fm().removeAll(entry.native());
            } catch (const std::exception&) {
            }
            continue;
        }
        if (!name.starts_with("session-"))
            continue;
        try {
            if (fm().attributes(entry.native()).type == platform::FileType::symlink)
                continue;
        } catch (const std::exception&) {
            // Unreadable link status: the lease decides below.
        }
        platform::UniqueFd lease;
        try {
            lease = platform::openExisting((entry / ".lease").native());
        } catch (const std::exception&) {
            continue;
        }
        try {
            // A lock we can take means no live process owns the folder.
            if (platform::lockExclusive(lease.get()))
                fm().removeAll(entry.native());
        } catch (const std::exception&) {
        }
    }
}

// Copies `file` under the name `unique` picks. The copy is made exclusively: if something takes
// the name between the check and the copy, `unique` is asked again and skips it.
fs::path copyWithoutReplacing(const fs::path& file, const fs::path& folder, const std::string& base,
                              const std::string& ext) {
    for (;;) {
        const fs::path candidate = unique(folder, base, ext);
        try {
            fm().copyFile(file.native(), candidate.native());
            return candidate;
        } catch (const platform::PlatformError& error) {
            if (error.code().value() != EEXIST)
                throw;
        }
    }
}

}  // namespace

fs::path ResultSession::defaultBase() {
    // One base per user: a shared temporary folder must not let one user's base stand in
    // another's way.
    return fs::path(fm().temporaryFolder()) /
           ("QIVO-Converter-Sessions-" + std::to_string(geteuid()));
}

ResultSession::ResultSession(const std::optional<fs::path>& base) {
    const fs::path root = base.value_or(defaultBase());
    fm().createFolder(root.native(), 0700, true);
    const platform::PathAttributes attributes = fm().attributes(root.native());
    // The temporary folder is usually shared: a base someone else made or can write to could
    // have our session folder swapped under us.
    if (attributes.type != platform::FileType::directory || attributes.owner != geteuid() ||
        (attributes.permissions & 022) != 0) {
        throw issue("Temporary folder is not safe.");
    }
    sweep(root);

    // Made and locked under a name the sweep ignores, then renamed: between creating the
    // lease and locking it, a sweep in another process could otherwise take the lock first
    // and delete the new session.
    const std::string id = Uuid::random().upperText();
    const fs::path birth = root / (std::string(birthPrefix) + id);
    fm().createFolder(birth.native(), 0700, false);
    try {
        m_lease = platform::openExclusive((birth / ".lease").native(), 0600);
        if (!platform::lockExclusive(m_lease.get()))
            throw issue("lease taken");
        m_directory = root / ("session-" + id);
        if (::renameat2(AT_FDCWD, birth.c_str(), AT_FDCWD, m_directory.c_str(), RENAME_NOREPLACE) !=
            0)
            throw issue("session name taken");
    } catch (const std::exception&) {
        m_lease.reset();
        try {
            fm().removeAll(birth.native());
        } catch (const std::exception&) {
        }
        throw issue("Could not prepare a private preview folder.");
    }
}

ResultSession::~ResultSession() {
    cleanup();
}

std::vector<fs::path> ResultSession::save(const std::vector<fs::path>& files,
                                          const fs::path& folder) const {
    std::vector<fs::path> copies;
    if (files.empty())
        return copies;
    const std::string inside = qivo::canonical(m_directory).native() + "/";
    for (const auto& file : files) {
        const fs::path resolved = qivo::canonical(file);
        if (!resolved.native().starts_with(inside) || !fm().exists(resolved.native())) {
            throw issue("Preview file is no longer available. Convert again.");
        }
        std::string ext = file.extension().native();
        if (!ext.empty())
            ext.erase(0, 1);
        const std::string base = file.stem().native();
        copies.push_back(copyWithoutReplacing(resolved, folder, base, ext));
    }
    return copies;
}

void ResultSession::cleanup() {
    if (m_closed)
        return;
    m_closed = true;
    try {
        fm().removeAll(m_directory.native());
    } catch (const std::exception&) {
    }
    m_lease.reset();
}

}  // namespace qivo
