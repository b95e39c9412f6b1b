#include "cleaner/engine/finding.h"

namespace qivo {

Finding::Finding(std::filesystem::path url, std::string category, std::string reason, bool caution,
                 std::int64_t size, std::string signature, double modified, std::uint64_t inode,
                 bool blocked, std::int64_t changed)
    : m_id(Uuid::random()),
      m_url(std::move(url)),
      m_category(std::move(category)),
      m_reason(std::move(reason)),
      m_caution(caution),
      m_size(size),
      m_signature(std::move(signature)),
      m_modified(modified),
      m_inode(inode),
      m_blocked(blocked),
      m_changed(changed) {}

}  // namespace qivo
