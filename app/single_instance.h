#pragma once

// One window per edition and user: the first start of an edition owns the edition's name on
// the session bus and serves the desktop's application interface (org.freedesktop.Application:
// Activate, Open) under it; a later start hands its files to that window and ends. Without a
// session bus every start stands alone.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

namespace qivo {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `busName` is the edition's well-known name (for example "org.qivo.converter"); the
    // interface is served at the object path made from it ("/org/qivo/converter") on `bus`.
    explicit SingleInstance(QString busName, QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        primary,     // this process owns the name: it serves the interface from now on
        handedOver,  // another process owns it and took `uris`: this one should end
        alone,       // no session bus, or its owner did not answer: run on our own
    };

    // Tries to own the name. When another process owns it, `uris` (file: URIs; none just
    // brings its window to the front) and `activationToken` (the launcher's startup
    // notification or activation token, may be empty) are handed to it.
    Role claim(const QStringList& uris, const QString& activationToken);

    static QString objectPath(const QString& busName);

    // Called through the bus (by the adaptor).
    void activate(const QVariantMap& platformData);
    void open(const QStringList& uris, const QVariantMap& platformData);

Q_SIGNALS:
    // Another start asked for the window; `activationToken` may be empty.
    void activated(const QString& activationToken);
    // Another start named files (local paths, in order).
    void openRequested(const QStringList& paths, const QString& activationToken);

private:
    QString m_busName;
    QDBusConnection m_bus;
    bool m_registered = false;
};

// The token a launcher hands a program so that its window may take the focus: the Wayland
// activation token or the X11 startup notification id of this process's environment.
QString launchActivationToken();

}  // namespace qivo
