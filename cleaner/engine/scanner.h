#pragma once

// One whole scan: project caches, the known locations, sandboxed apps' caches and, on request,
// possible leftovers of removed apps. Every candidate passes the protection rules; each finding
// is streamed as it is made, stops are polled between items, and the report comes back sorted.

#include <set>
#include <string>

#include "cleaner/engine/finding.h"

namespace qivo {

class CleanerEngine;

class Scanner {
public:
    // Scans with the engine's home, project folders, callbacks and application lookup.
    explicit Scanner(const CleanerEngine& engine) : m_engine(engine) {}

    // `installed` and `running`: application identifiers; `orphanReview`: whether possible
    // leftovers are reviewed. Never throws.
    ScanReport scan(const std::set<std::string>& installed, const std::set<std::string>& running,
                    bool orphanReview) const;
    // Largest first; equal sizes keep their order.
    static ScanReport reportWithSorted(ScanReport report);

private:
    const CleanerEngine& m_engine;
};

}  // namespace qivo
