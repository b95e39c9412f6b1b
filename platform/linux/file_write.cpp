#include "platform/file_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/system.h"

namespace qivo::platform {
namespace {

std::string temporarySibling(const std::string& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path target(path);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
    std::string name = ".";
    name += target.filename().string();
    name += suffix;
    return (target.parent_path() / name).string();
}

}  // namespace

void writeFileAtomically(const std::string& path, const std::uint8_t* data, size_t length) {
    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; !fd; ++attempt) {
        temporary = temporarySibling(path);
        try {
            fd = openExclusive(temporary, 0644);
        } catch (const PlatformError& error) {
            if (error.code().value() != EEXIST || attempt == 16)
                throw errorFor(error.code().value(), "Could not write the file", path);
        }
    }

    auto fail = [&](int err) {
        fd.reset();
        unlink(temporary.c_str());
        return errorFor(err, "Could not write the file", path);
    };
    size_t left = length;
    while (left > 0) {
        const ssize_t written = ::write(fd.get(), data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw fail(errno);
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (fsync(fd.get()) != 0)
        throw fail(errno);
    if (close(fd.release()) != 0)
        throw fail(errno);
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw fail(errno);
}

}  // namespace qivo::platform
