/*
 * Backs the QML singleton's shared property with the process-wide ConverterModel.
 */
#include "converter/ui/shared_converter.h"

namespace qivo {

ConverterModel* SharedConverter::shared() const {
    return &ConverterModel::shared();
}

}  // namespace qivo
