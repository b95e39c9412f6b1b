#pragma once

// Rebuildable caches inside the project folders the user chose: a walk that recognises project
// folders by their marker files and proposes the known caches of each, and the later check that
// an item to be moved is still such a cache. Installed dependencies, sources and release outputs
// are never proposed: the walk does not enter them and the table names only caches.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qivo {

class CleanerEngine;

// A cache a project folder proposes: its location and the label its reason starts with.
struct ProjectCandidate {
    std::filesystem::path url;
    std::string label;
};

class ProjectCaches {
public:
    // The scan's rule for one candidate: (url, category, reason, caution).
    using Add = std::function<void(const std::filesystem::path&, const std::string&,
                                   const std::string&, bool)>;

    // Walks the engine's project roots, with its stop predicate and progress texts.
    explicit ProjectCaches(const CleanerEngine& engine) : m_engine(engine) {}

    // The rebuildable caches a project folder proposes, those that exist, in table order.
    std::vector<ProjectCandidate> candidates(const std::filesystem::path& folder) const;
    // Walks the project roots and hands every cache proposed for the first time to `add`.
    void scan(const Add& add) const;
    // Whether a location is still a cache its project folder proposes.
    bool allowed(const std::filesystem::path& url) const;

private:
    const CleanerEngine& m_engine;
};

}  // namespace qivo
