#pragma once

// Where the Cleaner looks: the ten known locations below the home folder (and the per-user
// temporary folder), and the places that hold what the user already threw away, which nothing
// may offer or move.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qivo {

// One known location: `path` is absolute when it begins with "/", otherwise below `home`.
struct KnownRoot {
    std::string path;
    std::string category;
    std::string reason;
    bool caution = false;
    // A shared place (the temporary folder): only the user's own items in it are offered.
    bool ownItemsOnly = false;
};

class KnownLocations {
public:
    // `home` in canonical form.
    explicit KnownLocations(std::filesystem::path home) : m_home(std::move(home)) {}

    // The ten rows, in order. Row 6 (temporary files) is worked out on every call and left out
    // when the temporary folder would reach the home folder or a Trash.
    std::vector<KnownRoot> rows() const;
    // Where a row lies: its absolute path, or the home with its path appended.
    std::filesystem::path location(const KnownRoot& row) const;

private:
    std::filesystem::path m_home;
};

// Whether a path is a trash folder or lies inside one: the home Trash, or any ".Trash" or
// ".Trash-<uid>" on the way.
bool inTrash(std::string_view path);
// Whether the home Trash lies below a path.
bool holdsHomeTrash(std::string_view path);

}  // namespace qivo
