#pragma once

// Stand-ins for results that the previews cannot show as they are: a text document is shown
// as a PDF rendering of it, made once, by the converter's own document tool, as a hidden file
// beside the result inside the session folder. It is never one of the results, so it is neither
// listed nor saved, and it goes away with the session.

#include <filesystem>

namespace qivo {

enum class PreviewCopyKind { none, pdf };

// What stands in for `result` (by its extension): nothing when it is shown as it is.
PreviewCopyKind previewCopyKind(const std::filesystem::path& result);

// Where the stand-in for `result` lives, whether it exists or not.
std::filesystem::path previewCopyPath(const std::filesystem::path& result);

// The stand-in for `result`, made unless it is already there; `result` itself when it needs
// none. Throws an Issue with the tool's own sentence when it cannot be made. Runs a helper
// program and waits for it: call it from worker threads only.
std::filesystem::path makePreviewCopy(const std::filesystem::path& result);

}  // namespace qivo
