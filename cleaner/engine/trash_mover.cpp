#include "cleaner/engine/trash_mover.h"

#include "cleaner/engine/cleaner_engine.h"
#include "cleaner/engine/protection_rules.h"
#include "core/helpers.h"
#include "platform/path_text.h"
#include "platform/workspace.h"

namespace qivo {
namespace {

const char* const protectedMessage = "This item is protected or belongs to a running app.";
const char* const changedMessage = "This item changed since the scan. Scan again before cleaning.";
const char* const insideChangedMessage =
    "Files inside this folder changed. Scan again before cleaning.";

}  // namespace

void TrashMover::validate(const Finding& finding) const {
    const std::filesystem::path& url = finding.url();
    // Where the item lies and how it was judged come first: nothing is read from a refused item.
    if (!m_engine.allowed(url) || finding.blocked())
        throw issue(protectedMessage);

    // Gone or unreadable: the platform's own sentence.
    const platform::PathAttributes attributes = fm().attributes(url.native());
    if (attributes.type == platform::FileType::symlink)
        throw issue(changedMessage);
    // Made read-only or mounted over since the scan: it could never move.
    if (!ProtectionRules::movable(url.native(), attributes))
        throw issue(protectedMessage);
    // A new file number means another item took the name; 0 means none could be read.
    if (attributes.fileNumber == 0 || attributes.fileNumber != finding.inode())
        throw issue(changedMessage);
    if (!attributes.modified || *attributes.modified != finding.modified())
        throw issue(changedMessage);

    // Asked now: an application started after the scan protects its caches too.
    const std::string lowerPath = path_text::lowercase(url.native());
    for (const auto& identifier : m_engine.runningApplications()()) {
        if (!identifier.empty() &&
            lowerPath.find(path_text::lowercase(identifier)) != std::string::npos)
            throw issue("Close the related app before cleaning its cache.");
    }

    const auto inspection = m_engine.inspect(url);
    if (!inspection || inspection->signature != finding.signature())
        throw issue(insideChangedMessage);
    // Something the signature cannot see changed the item or an entry inside it.
    if (inspection->changed != finding.changed())
        throw issue(changedMessage);
    // The stored date, just confirmed above; the signature already covers everything inside.
    if (!(m_engine.now() - finding.modified() > dayInSeconds))
        throw issue("Recently changed items are protected.");
}

std::filesystem::path TrashMover::trash(const Finding& finding) const {
    validate(finding);
    if (!platform::noOpenFiles(finding.url().native(), m_engine.openFileTools()))
        throw issue(
            "This item may be in use or could not be checked. Close its app and scan again.");
    // The open-file check can take long on a large tree: prove the item again just before it
    // moves.
    validate(finding);
    // The move answers with the item's place in the Trash or throws the reason it did not move;
    // there is no success without a place to check for.
    return platform::moveToTrash(finding.url().native());
}

}  // namespace qivo
