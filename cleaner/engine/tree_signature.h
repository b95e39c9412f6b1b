#pragma once

// The measured state of one item: allocated bytes of its regular files, the newest content
// change inside it and a fingerprint of the whole tree.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qivo {

struct Inspection {
    std::int64_t bytes = 0;
    double latest = 0;
    std::string signature;  // "bytes:count:latest:hash"
    // The latest status-change time over the item and every entry inside, links included, in
    // nanoseconds since 1970. It sees what the signature cannot (contents rewritten with the
    // dates put back, a link added, a date moved by less than a double resolves), and no user
    // can set it back.
    std::int64_t changed = 0;
};

// The earliest date an inspection can report: 1 January of year 1, 00:00:00 UTC.
inline constexpr double earliestDate = -62135596800.0;

// Seconds written as the shortest decimal text that reads back as the same double, never in
// exponent form, always with a decimal point: 1700000000 gives "1700000000.0".
// Part of the signature text, which is compared across scans, so its form must not drift.
std::string secondsText(double seconds);

// Measures an item and its whole tree, links never followed. Nothing when any entry cannot be
// read or `cancelled` answers true during the walk (it is polled once per entry); never throws.
std::optional<Inspection> inspect(const std::filesystem::path& url,
                                  const std::function<bool()>& cancelled);

}  // namespace qivo
