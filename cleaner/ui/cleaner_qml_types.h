#pragma once

// What the Cleaner's QML module names besides its list: the model, which the screen makes.

#include <QtQml/qqml.h>

#include "cleaner/ui/cleaner_model.h"

namespace qivo {

struct CleanerModelForeign {
    Q_GADGET
    QML_FOREIGN(qivo::CleanerModel)
    QML_NAMED_ELEMENT(CleanerModel)
};

}  // namespace qivo
