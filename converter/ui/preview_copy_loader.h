#pragma once

// Gets a result ready to be previewed: for a text document its PDF rendering (made once, in the
// background, beside the result); any other file is ready as it is. `source` is the file to show
// once `busy` is over, or empty with `error` set when the stand-in could not be made.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace qivo {

class PreviewCopyLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(QString source READ source NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)

public:
    using QObject::QObject;

    QString file() const { return m_file; }
    void setFile(const QString& file);
    QString source() const { return m_source; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }

Q_SIGNALS:
    void fileChanged();
    void stateChanged();

private:
    QString m_file;
    QString m_source;
    bool m_busy = false;
    QString m_error;
    // Tells a finished job whether its file is still the one wanted.
    quint64 m_generation = 0;
};

}  // namespace qivo
