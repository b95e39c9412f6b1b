#pragma once

// Whether documents can be converted here: LibreOffice with its Writer, and the Python bridge
// the document service runs on. Both are recommended by the package, not required, so the
// Documents group asks for them when they are missing.

namespace qivo::platform {

// LibreOffice Writer (the "soffice" found on PATH, with Writer beside it) and Python's "uno"
// module are installed. Asked afresh on every call (a few file look-ups).
bool documentConverterInstalled();

}  // namespace qivo::platform
