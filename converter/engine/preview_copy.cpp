#include "converter/engine/preview_copy.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "converter/engine/conversion_worker.h"
#include "converter/engine/unique_name.h"
#include "core/helpers.h"
#include "core/uuid.h"
#include "platform/document_service.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "platform/tools.h"

namespace qivo {

namespace fs = std::filesystem;

namespace {

// A finished stand-in: a regular file of its own (not a link) with something in it.
bool finished(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

}  // namespace

PreviewCopyKind previewCopyKind(const fs::path& result) {
    const std::string ext = path_text::lowerExtension(result);
    if (ext == "rtf" || ext == "doc" || ext == "docx" || ext == "odt")
        return PreviewCopyKind::pdf;
    return PreviewCopyKind::none;
}

fs::path previewCopyPath(const fs::path& result) {
    const PreviewCopyKind kind = previewCopyKind(result);
    if (kind == PreviewCopyKind::none)
        return result;
    return result.parent_path() / fittedName("." + result.filename().native(), ".preview", "pdf");
}

fs::path makePreviewCopy(const fs::path& result) {
    const PreviewCopyKind kind = previewCopyKind(result);
    if (kind == PreviewCopyKind::none)
        return result;
    const fs::path copy = previewCopyPath(result);
    if (finished(copy))
        return copy;
    // Made under a name of its own, then renamed into place: a preview opened twice at once
    // never reads a half-written file, and the later of two runs simply replaces the other's
    // identical copy.
    const fs::path partial =
        result.parent_path() /
        fittedName("." + result.filename().native(), ".preview-" + Uuid::random().text(), "pdf");
    try {
        // The result was made from a file that came from anywhere: the tool reads it in the
        // sandbox, as the conversion did, through the warm LibreOffice that ends with this
        // program, not one the tool would start in there for every preview.
        platform::startDocumentService();
        ConversionWorker::runTool(platform::toolPath("textutil"),
                                  {"-convert", "pdf", "-output", partial.native(), result.native()},
                                  result, result.parent_path(), {}, true);
        if (std::rename(partial.c_str(), copy.c_str()) != 0)
            throw platform::errorFor(errno, "Could not prepare the preview of", result.native());
    } catch (...) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
    return copy;
}

}  // namespace qivo
