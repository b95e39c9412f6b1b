/*
 * Builds a Finding from the values the protection rules measured, giving each one a freshly drawn
 * random identifier.
 */
#include "cleaner/engine/finding.h"

#include "platform/path_text.h"

namespace qivo {

// Each construction draws its own random id, so findings are told apart by id rather than by path;
// an empty name falls back to the url's last component.
Finding::Finding(std::filesystem::path url, std::string category, std::string reason, bool caution,
                 std::int64_t size, std::string signature, double modified, std::uint64_t inode,
                 bool blocked, std::int64_t changed, std::string name)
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
      m_changed(changed),
      m_name(name.empty() ? std::string(path_text::lastComponent(m_url.native()))
                          : std::move(name)) {}

}  // namespace qivo
