#include "cleaner/engine/finding.h"

#include <cstdio>
#include <random>

namespace qivo {

Uuid Uuid::random() {
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(),
                           device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    Uuid id{generator(), generator()};
    id.high = (id.high & ~0xF000ULL) | 0x4000ULL;            // version 4
    id.low = (id.low & ~(0xC0ULL << 56)) | (0x80ULL << 56);  // RFC 4122 variant
    return id;
}

std::string Uuid::text() const {
    char buffer[37];
    std::snprintf(buffer, sizeof buffer, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                  static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return buffer;
}

Finding::Finding(std::filesystem::path url, std::string category, std::string reason, bool caution,
                 std::int64_t size, std::string signature, double modified, std::uint64_t inode,
                 bool blocked)
    : m_id(Uuid::random()),
      m_url(std::move(url)),
      m_category(std::move(category)),
      m_reason(std::move(reason)),
      m_caution(caution),
      m_size(size),
      m_signature(std::move(signature)),
      m_modified(modified),
      m_inode(inode),
      m_blocked(blocked) {}

}  // namespace qivo
