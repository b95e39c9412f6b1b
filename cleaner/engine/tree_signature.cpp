#include <algorithm>
#include <charconv>
#include <cmath>

#include "cleaner/engine/tree_signature.h"
#include "core/helpers.h"

namespace qivo {
namespace {

// Working values of one inspection. The hash is FNV-1a 64, continued across items.
class Measure {
public:
    // Adds one entry. Links add nothing but their status-change time, not even to the hash.
    void record(std::string_view path, const platform::EntryAttributes& attributes) {
        m_changed = std::max(m_changed, attributes.changed);
        if (attributes.isSymlink)
            return;
        const double modified = attributes.modified.value_or(0.0);
        const std::int64_t allocated = attributes.allocatedSize.value_or(0);
        fold(path);
        fold(":");
        fold(secondsText(modified));
        fold(":");
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, allocated).ptr;
        fold(std::string_view(digits, static_cast<size_t>(end - digits)));
        if (attributes.modified && *attributes.modified >= m_latest)
            m_latest = *attributes.modified;
        if (attributes.isRegular) {
            m_bytes += allocated;
            ++m_count;
        }
    }

    Inspection result() const {
        std::string signature = std::to_string(m_bytes) + ":" + std::to_string(m_count) + ":" +
                                secondsText(m_latest) + ":" + std::to_string(m_hash);
        return {m_bytes, m_latest, std::move(signature), m_changed};
    }

private:
    void fold(std::string_view text) {
        for (unsigned char byte : text) {
            m_hash ^= byte;
            m_hash *= 0x100000001b3ULL;
        }
    }

    std::int64_t m_bytes = 0;
    std::int64_t m_count = 0;
    double m_latest = earliestDate;
    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
    std::int64_t m_changed = 0;
};

}  // namespace

std::string secondsText(double seconds) {
    // Fixed notation with no precision gives the shortest text that reads back exactly.
    char text[400];
    auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    if (error != std::errc())
        return "0.0";
    std::string result(text, end);
    if (std::isfinite(seconds) && result.find('.') == std::string::npos)
        result += ".0";
    return result;
}

std::optional<Inspection> inspect(const std::filesystem::path& url,
                                  const std::function<bool()>& cancelled) {
    Measure measure;
    const std::string& path = url.native();
    platform::EntryAttributes own;
    try {
        own = fm().entryAttributes(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    measure.record(path, own);
    if (!own.isDirectory || own.isSymlink)
        return measure.result();

    // The walk yields entries in byte order of their full paths, which is the order the
    // fingerprint needs, so nothing has to be gathered and sorted.
    bool failed = false;
    bool stopped = false;
    platform::WalkOptions options;
    options.pathOrder = true;
    try {
        fm().walk(
            path, options,
            [&](const platform::WalkEntry& entry) {
                if (cancelled()) {
                    stopped = true;
                    return platform::WalkAction::stop;
                }
                measure.record(entry.path, entry.attributes);
                return entry.attributes.isSymlink ? platform::WalkAction::skipDescendants
                                                  : platform::WalkAction::proceed;
            },
            [&](const std::string&, int) {
                failed = true;
                return false;
            });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (failed || stopped)
        return std::nullopt;
    return measure.result();
}

}  // namespace qivo
