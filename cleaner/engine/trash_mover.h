#pragma once

// Moving confirmed findings to the Trash. Between a scan and the user's decision time passes, so
// before an item moves it is proven again to be the item the user reviewed, still allowed, not
// related to a running application, and with no file of it open in any process; then it is
// proven once more and moves.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cleaner/engine/finding.h"

namespace qivo {

class CleanerEngine;

// What became of one item of a move.
struct TrashOutcome {
    // Where the item is now; empty when it stayed where it was.
    std::filesystem::path location;
    // Why it stayed: the program's own sentence or the platform's error.
    std::string failure;
};

class TrashMover {
public:
    // Called for each item, in the order the items were given, on the thread that moves them.
    using Handled = std::function<void(std::size_t index, const TrashOutcome& outcome)>;

    // Checks with the engine's rules, running applications and open-file tool.
    explicit TrashMover(const CleanerEngine& engine) : m_engine(engine) {}

    // Proves that the item is still the one the finding describes and may be moved. Throws
    // the first refusal (the program's own sentence) or the platform's error.
    void validate(const Finding& finding) const;
    // Validates, checks that no process has any file of the item open, validates again and
    // moves the item to the Trash; returns its new location. Blocks while the open-file check
    // runs. On any failure the item stays where it was.
    std::filesystem::path trash(const Finding& finding) const;
    // Does what `trash` does for each finding, moving them one after another in their order on
    // the calling thread and telling each outcome as it happens. Meanwhile the first validation
    // and the open-file check of the items ahead run on up to `threads` other threads (0: one
    // for each processor this process may use), a run of items to one check of the tool when
    // none of them is in use, each item by itself when the run's check is not clean. Every item
    // is validated again right before its own move.
    void trashAll(const std::vector<Finding>& findings, const Handled& handled,
                  unsigned threads = 0) const;

private:
    // `validate`, with the applications running now given, or asked for when null.
    void validate(const Finding& finding, const std::set<std::string>* running) const;
    // Whether no process has any file of the items open: one check for all of them.
    bool free(const std::vector<std::string>& paths) const;

    const CleanerEngine& m_engine;
};

}  // namespace qivo
