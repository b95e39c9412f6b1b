#pragma once

// Helpers both editions share: the edition flag, the program's own error, byte-count text,
// canonical locations and the process-wide file manager.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/system.h"

namespace qivo {

// The program's own error: one complete, user-facing sentence.
class Issue : public std::runtime_error {
public:
    explicit Issue(const std::string& message) : std::runtime_error(message) {}
    static constexpr const char* domain() { return "QIVO"; }
    static constexpr int code() { return 1; }
};

// Makes (does not throw) the program's own error with `message` as its description.
Issue issue(const std::string& message);

// The edition for a program identifier: the Cleaner exactly when it ends with "cleaner".
bool editionIsCleaner(const std::optional<std::string>& identifier);
// The identifier this process was started as: the base name of its first argument.
std::optional<std::string> programIdentifier();
// The process-wide edition flag, decided once on first use.
bool isCleaner();

// Byte count in decimal units: "0 bytes", "1 byte", "999 bytes", "1.0 kB", "12.3 MB", "1.23 GB".
std::string bytes(std::int64_t count);

// The resolved form of a location (links, "." and ".." resolved). When it cannot be resolved,
// the lexically normalised path. A trailing "/" (folder mark) of the input is kept.
// Call it qualified (qivo::canonical): argument lookup also finds std::filesystem::canonical.
std::filesystem::path canonical(const std::filesystem::path& url);

// The process-wide file manager.
platform::FileManager& fm();

}  // namespace qivo
