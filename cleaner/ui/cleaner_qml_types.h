#pragma once

// What the Cleaner's QML module names besides its list: the model, which the screen makes, and
// the file viewer, which the history sheet asks to show items in the Trash.

#include <QtQml/qqml.h>
#include <QObject>
#include <QString>

#include "cleaner/ui/cleaner_model.h"

namespace qivo {

struct CleanerModelForeign {
    Q_GADGET
    QML_FOREIGN(qivo::CleanerModel)
    QML_NAMED_ELEMENT(CleanerModel)
};

class FileViewerObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FileViewer)
    QML_SINGLETON

public:
    using QObject::QObject;
    // Shows `path` selected in the desktop's file viewer; the outcome is not reported.
    Q_INVOKABLE void reveal(const QString& path) const;
};

}  // namespace qivo
