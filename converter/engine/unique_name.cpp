#include "converter/engine/unique_name.h"

namespace qivo {
namespace {

bool taken(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::filesystem::path unique(const std::filesystem::path& folder, const std::string& base,
                             const std::string& ext) {
    std::filesystem::path candidate = folder / (base + "." + ext);
    for (unsigned long long n = 2; taken(candidate); ++n)
        candidate = folder / (base + "-" + std::to_string(n) + "." + ext);
    return candidate;
}

}  // namespace qivo
