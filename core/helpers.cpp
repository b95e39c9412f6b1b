/*
 * The edition is read once from the process's first argument, byte counts are scaled by 1000 with
 * rounding before each unit is chosen, and canonical resolves paths through the single file
 * manager that fm() makes on first use, falling back to lexical normalisation.
 */
#include "core/helpers.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/path_text.h"

namespace qivo {

Issue issue(const std::string& message) {
    return Issue(message);
}

bool editionIsCleaner(const std::optional<std::string>& identifier) {
    return identifier && identifier->ends_with("cleaner");
}

std::optional<std::string> programIdentifier() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string first;
    // /proc/self/cmdline holds NUL-separated arguments, so reading up to the first NUL gives
    // argv[0]; an unreadable file or an empty argument gives no identifier.
    if (!in || !std::getline(in, first, '\0') || first.empty())
        return std::nullopt;
    std::string name = std::filesystem::path(first).filename().string();
    if (name.empty())
        return std::nullopt;
    return name;
}

bool isCleaner() {
    // A function-local static is computed on the first call only, so the edition cannot change
    // later.
    static const bool flag = editionIsCleaner(programIdentifier());
    return flag;
}

std::string bytes(std::int64_t count) {
    if (count == 1)
        return "1 byte";
    // Counts from -999 to 999 are shown exactly; only 1 is singular, so -1 reads "-1 bytes".
    if (count > -1000 && count < 1000)
        return std::to_string(count) + " bytes";
    static constexpr std::array<const char*, 6> units = {"kB", "MB", "GB", "TB", "PB", "EB"};
    const bool negative = count < 0;
    double value = std::fabs(static_cast<double>(count));
    size_t unit = 0;
    value /= 1000.0;
    for (;;) {
        // kB and MB show one decimal, larger units two; round first so that 999.96 kB
        // becomes "1.0 MB" rather than "1000.0 kB".
        const double scale = unit < 2 ? 10.0 : 100.0;
        const double rounded = std::round(value * scale) / scale;
        // For example, 1234567 gives 1234.567 kB, which rounds to 1234.6 and is not below 1000, so
        // it becomes 1.234567 MB and reads "1.2 MB"; EB is the last unit whatever its size.
        if (rounded < 1000.0 || unit + 1 == units.size()) {
            char text[64];
            std::snprintf(text, sizeof text, unit < 2 ? "%s%.1f %s" : "%s%.2f %s",
                          negative ? "-" : "", rounded, units[unit]);
            return text;
        }
        value /= 1000.0;
        ++unit;
    }
}

std::filesystem::path canonical(const std::filesystem::path& url) {
    const std::string& text = url.native();
    // A lone "/" does not count as a folder mark.
    const bool folderMark = text.size() > 1 && text.back() == '/';
    std::string result;
    if (auto resolved = fm().realPath(text)) {
        result = *resolved;
    } else {
        result = path_text::withoutTrailingSlashes(url.lexically_normal().native());
    }
    if (folderMark && result.back() != '/')
        result += '/';
    return result;
}

platform::FileManager& fm() {
    static platform::FileManager manager;
    return manager;
}

}  // namespace qivo
