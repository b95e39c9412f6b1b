#pragma once

// One whole scan: project caches, the known locations, sandboxed apps' caches and, on request,
// possible leftovers of removed apps. Every candidate passes the protection rules; each finding
// is streamed as it is made, stops are polled between items, and the report comes back sorted.

#include <filesystem>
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
    struct Pass;
    // Every candidate of every step: a finding when the protection rules let it be one, added
    // to the report and streamed at once. `app`: the app a sandboxed item goes by.
    void add(Pass& pass, const std::filesystem::path& url, const std::string& category,
             const std::string& reason, bool caution, const std::string& app = {}) const;
    void scanKnownLocations(Pass& pass) const;
    void scanSandboxedApps(Pass& pass) const;
    void reviewLeftovers(Pass& pass) const;

    const CleanerEngine& m_engine;
};

}  // namespace qivo
