#include "platform/office.h"

#include <filesystem>

#include "platform/document_service.h"

namespace fs = std::filesystem;

namespace qivo::platform {

bool documentConverterInstalled() {
    const auto office = findOffice();
    if (!office)
        return false;
    std::error_code error;
    // Writer is a package of its own beside LibreOffice's core (libreoffice-writer-nogui).
    if (!fs::exists(fs::path(*office).parent_path() / "libswlo.so", error))
        return false;
    // The document service imports uno with the system's Python (python3-uno).
    return fs::exists("/usr/lib/python3/dist-packages/uno.py", error);
}

}  // namespace qivo::platform
