#pragma once

// A file to convert, opened once. The open never waits (a named pipe put in the file's place
// cannot hold it) and only a regular file is accepted. Everything read of the input goes
// through this one descriptor, so a file swapped on disk afterwards is never the one read.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qivo::platform {

class InputFile {
public:
    // Throws PlatformError: "Could not open “…”: No such file or directory.", or
    // "Could not read “…”: it is not a regular file." for a folder, pipe or device.
    explicit InputFile(const std::string& path);

    const std::string& path() const;
    int descriptor() const;
    // A name that opens this same file again, for libraries that only read by name: a name we
    // made, so options or patterns in the file's own name never reach them.
    const std::string& heldName() const;
    // The size when it was opened.
    std::uint64_t size() const;
    // Up to `length` bytes from `offset` (fewer at the end of the file). Throws PlatformError.
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length) const;

private:
    struct Held;
    // Copies share the descriptor; it is closed with the last of them.
    std::shared_ptr<const Held> m_held;
};

}  // namespace qivo::platform
