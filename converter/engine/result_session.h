#pragma once

// One private folder for a conversion run's results, below a base folder in the per-user
// temporary folder. A locked ".lease" file marks it alive; folders whose lease anyone can lock
// were left by ended processes and are swept when the next session is made.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/system.h"

namespace qivo {

class ResultSession {
public:
    // The default base: the temporary folder + "QIVO-Converter-Sessions-<user id>". A base is
    // used only when it is the user's own real folder and nobody else may write to it.
    static std::filesystem::path defaultBase();

    explicit ResultSession(const std::optional<std::filesystem::path>& base = std::nullopt);
    ~ResultSession();
    ResultSession(const ResultSession&) = delete;
    ResultSession& operator=(const ResultSession&) = delete;

    const std::filesystem::path& directory() const { return m_directory; }

    // Copies each file (which must lie inside the session folder) into `folder` without ever
    // replacing anything; returns the copies in the same order.
    std::vector<std::filesystem::path> save(const std::vector<std::filesystem::path>& files,
                                            const std::filesystem::path& folder) const;

    // Removes the folder and releases the lease; only the first call acts.
    void cleanup();

private:
    std::filesystem::path m_directory;
    platform::UniqueFd m_lease;
    bool m_closed = false;
};

}  // namespace qivo
