/*
 * Builds file names that fit in longestName bytes by shortening only the base, and finds a free
 * one in a folder by trying numbered names in turn.
 */
#include "converter/engine/unique_name.h"

#include "platform/path_text.h"

namespace qivo {
namespace {

bool taken(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as taken; a status that
    // cannot be read counts as free.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::string fittedName(std::string_view base, std::string_view suffix, std::string_view ext) {
    const std::size_t fixed = suffix.size() + 1 + ext.size();
    // With suffix "-converted" and ext "pdf", fixed is 14 and the base is cut to at most 241
    // bytes.
    if (fixed < longestName)
        base = path_text::utf8Prefix(base, longestName - fixed);
    std::string name(base);
    name += suffix;
    name += '.';
    name += ext;
    return name;
}

std::string resultName(const std::filesystem::path& input, std::string_view ext) {
    return fittedName(input.stem().native(), "-converted", ext);
}

std::filesystem::path unique(const std::filesystem::path& folder, const std::string& base,
                             const std::string& ext) {
    std::filesystem::path candidate = folder / fittedName(base, "", ext);
    for (unsigned long long n = 2; taken(candidate); ++n)
        candidate = folder / fittedName(base, "-" + std::to_string(n), ext);
    return candidate;
}

}  // namespace qivo
