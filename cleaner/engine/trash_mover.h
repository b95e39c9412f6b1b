#pragma once

// Moving confirmed findings to the Trash. Between a scan and the user's decision time passes, so
// before an item moves it is proven again to be the item the user reviewed, still allowed, not
// related to a running application, and with no file of it open in any process; then it moves.

#include <filesystem>

#include "cleaner/engine/finding.h"

namespace qivo {

class CleanerEngine;

class TrashMover {
public:
    // Checks with the engine's rules, running applications and open-file tool.
    explicit TrashMover(const CleanerEngine& engine) : m_engine(engine) {}

    // Proves that the item is still the one the finding describes and may be moved. Throws
    // the first refusal (the program's own sentence) or the platform's error.
    void validate(const Finding& finding) const;
    // Validates, checks that no process has any file of the item open, validates again and
    // moves the item to the Trash; returns its new location. Blocks while the open-file check
    // runs. On any failure the item stays where it was.
    std::filesystem::path trash(const Finding& finding) const;

private:
    const CleanerEngine& m_engine;
};

}  // namespace qivo
