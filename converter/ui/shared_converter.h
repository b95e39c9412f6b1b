#pragma once

// `Converter.shared` in QML: the process's one Converter model, the one the window's close
// guard asks.

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "converter/ui/converter_model.h"

namespace qivo {

class SharedConverter : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Converter)
    QML_SINGLETON
    Q_PROPERTY(qivo::ConverterModel* shared READ shared CONSTANT)

public:
    using QObject::QObject;
    ConverterModel* shared() const;
};

}  // namespace qivo
