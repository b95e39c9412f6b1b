/*
 * Shows a file selected in the desktop file manager by calling the FileManager1 ShowItems method
 * over D-Bus. It opens the file's folder instead when there is no bus or the call fails. The
 * viewer is kept globally behind a lock and made on first use unless one was installed. Given a
 * bus address, a viewer uses a private connection, opened once under its own name and closed in
 * the destructor; otherwise it uses the session bus.
 */
#include "platform/file_viewer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>
#include <QUuid>
#include <mutex>

#include "platform/path_text.h"

namespace qivo::platform {
namespace {

class DesktopFileViewer final : public FileViewer {
public:
    DesktopFileViewer(int timeoutMs, std::optional<std::string> busAddress)
        : m_timeoutMs(timeoutMs), m_busAddress(std::move(busAddress)) {}

    ~DesktopFileViewer() override {
        if (!m_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(m_connectionName);
    }

    void reveal(const std::string& path, std::function<void(RevealOutcome)> done) override {
        QDBusConnection bus = connection();
        if (!bus.isConnected()) {
            openFolder(path, done);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // The URIs to select and a startup id (none).
        call << QStringList{QString::fromStdString(fileUri(path))} << QString();
        // The call is asynchronous, so reveal returns at once; the outcome reaches `done` from the
        // event loop, and a call with no reply within m_timeoutMs counts as an error.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, m_timeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [path, done](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             if (finished->isError()) {
                                 openFolder(path, done);
                             } else if (done) {
                                 done(RevealOutcome::shownSelected);
                             }
                         });
    }

private:
    QDBusConnection connection() {
        if (!m_busAddress)
            return QDBusConnection::sessionBus();
        if (m_connectionName.isEmpty()) {
            // A unique name per viewer keeps viewers from sharing one private connection; later
            // calls find it again by that name.
            m_connectionName = QStringLiteral("qivo-file-viewer-") + QUuid::createUuid().toString();
            return QDBusConnection::connectToBus(QString::fromStdString(*m_busAddress),
                                                 m_connectionName);
        }
        return QDBusConnection(m_connectionName);
    }

    static void openFolder(const std::string& path,
                           const std::function<void(RevealOutcome)>& done) {
        const auto slash = path.find_last_of('/');
        // Example: "/a/b.txt" gives "/a", while "/b.txt" and a name without a slash both give "/".
        const std::string folder =
            slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
        const bool opened =
            QDesktopServices::openUrl(QUrl(QString::fromStdString(fileUri(folder))));
        if (done)
            done(opened ? RevealOutcome::folderOpened : RevealOutcome::failed);
    }

    int m_timeoutMs;
    std::optional<std::string> m_busAddress;
    QString m_connectionName;
};

std::mutex g_lock;
std::unique_ptr<FileViewer> g_viewer;

}  // namespace

FileViewer& fileViewer() {
    std::lock_guard guard(g_lock);
    if (!g_viewer)
        g_viewer = makeDesktopFileViewer();
    return *g_viewer;
}

void installFileViewer(std::unique_ptr<FileViewer> implementation) {
    std::lock_guard guard(g_lock);
    g_viewer = std::move(implementation);
}

std::unique_ptr<FileViewer> makeDesktopFileViewer(int timeoutMs,
                                                  std::optional<std::string> busAddress) {
    return std::make_unique<DesktopFileViewer>(timeoutMs, std::move(busAddress));
}

std::string fileUri(const std::string& path) {
    return "file://" + path_text::percentEncoded(path);
}

}  // namespace qivo::platform
