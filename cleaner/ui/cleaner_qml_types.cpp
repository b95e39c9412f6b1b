#include "cleaner/ui/cleaner_qml_types.h"

#include "platform/file_viewer.h"

namespace qivo {

void FileViewerObject::reveal(const QString& path) const {
    platform::fileViewer().reveal(path.toStdString());
}

}  // namespace qivo
