#include "app/single_instance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>
#include <QVariantMap>

namespace qivo {
namespace {

constexpr const char* applicationInterface = "org.freedesktop.Application";
// A running window that does not answer within this time (the bus's usual limit for a call) is
// left alone; this start runs on its own rather than hang.
constexpr int handOverTimeoutMs = 25000;

QVariantMap platformData(const QString& activationToken) {
    QVariantMap data;
    if (!activationToken.isEmpty()) {
        // Wayland launchers read the first, X11 ones the second; both carry the same token.
        data.insert(QStringLiteral("activation-token"), activationToken);
        data.insert(QStringLiteral("desktop-startup-id"), activationToken);
    }
    return data;
}

QString tokenOf(const QVariantMap& data) {
    for (const char* key : {"activation-token", "desktop-startup-id"}) {
        const QString token = data.value(QString::fromLatin1(key)).toString();
        if (!token.isEmpty())
            return token;
    }
    return {};
}

}  // namespace

// The desktop's application interface, as every desktop launcher and file manager calls it.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance* instance)
        : QDBusAbstractAdaptor(instance), m_instance(instance) {}

public Q_SLOTS:
    void Activate(const QVariantMap& platformData) { m_instance->activate(platformData); }
    void Open(const QStringList& uris, const QVariantMap& platformData) {
        m_instance->open(uris, platformData);
    }
    // The program has no actions; asking for one brings the window up like Activate.
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap& platformData) {
        m_instance->activate(platformData);
    }

private:
    SingleInstance* m_instance;
};

SingleInstance::SingleInstance(QString busName, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_busName(std::move(busName)), m_bus(std::move(bus)) {
    new ApplicationAdaptor(this);
}

SingleInstance::~SingleInstance() {
    if (!m_registered)
        return;
    m_bus.unregisterObject(objectPath(m_busName));
    m_bus.unregisterService(m_busName);
}

QString SingleInstance::objectPath(const QString& busName) {
    QString path = QLatin1Char('/') + busName;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

SingleInstance::Role SingleInstance::claim(const QStringList& uris,
                                           const QString& activationToken) {
    auto& bus = m_bus;
    if (!bus.isConnected() || !bus.interface())
        return Role::alone;
    // The object is in place before the name is owned, so no call can find the name without it.
    if (!bus.registerObject(objectPath(m_busName), this, QDBusConnection::ExportAdaptors))
        return Role::alone;
    const auto reply =
        bus.interface()->registerService(m_busName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        return Role::primary;
    }
    bus.unregisterObject(objectPath(m_busName));

    auto message = QDBusMessage::createMethodCall(
        m_busName, objectPath(m_busName), QString::fromLatin1(applicationInterface),
        uris.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (uris.isEmpty())
        message << platformData(activationToken);
    else
        message << uris << platformData(activationToken);
    const auto answer = bus.call(message, QDBus::Block, handOverTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage ? Role::handedOver : Role::alone;
}

void SingleInstance::activate(const QVariantMap& platformData) {
    Q_EMIT activated(tokenOf(platformData));
}

void SingleInstance::open(const QStringList& uris, const QVariantMap& platformData) {
    QStringList paths;
    for (const QString& uri : uris) {
        const QUrl url(uri);
        // Only local files are opened; anything else is passed on as written, to be named in
        // the sentence that says it was not added.
        paths << (url.isLocalFile() ? url.toLocalFile() : uri);
    }
    Q_EMIT openRequested(paths, tokenOf(platformData));
}

QString launchActivationToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QString token = qEnvironmentVariable(name);
        if (!token.isEmpty())
            return token;
    }
    return {};
}

}  // namespace qivo

#include "single_instance.moc"
