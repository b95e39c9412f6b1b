/*
 * Limits the QML engine's network access to GET requests for data: URLs and for local files inside
 * one folder. The factory gives each manager the engine asks for the same folder. The manager
 * checks every request with allows() and replaces a refused one with a request Qt cannot serve.
 */
#include "platform/qt/local_network_factory.h"

#include <QNetworkRequest>

#include "platform/system.h"

namespace qivo::platform {

namespace fs = std::filesystem;

bool liesInside(const fs::path& path, const fs::path& folder) {
    const FileManager files;
    const auto resolvedPath = files.realPath(path.native());
    const auto resolvedFolder = files.realPath(folder.native());
    if (!resolvedPath || !resolvedFolder)
        return false;
    // The trailing slash keeps a sibling such as "/a/bc" from matching the folder "/a/b", and the
    // size test leaves out a path equal to the prefix itself.
    const std::string prefix = *resolvedFolder == "/" ? "/" : *resolvedFolder + "/";
    return resolvedPath->size() > prefix.size() && resolvedPath->starts_with(prefix);
}

LocalNetworkAccessManager::LocalNetworkAccessManager(fs::path allowedFolder, QObject* parent)
    : QNetworkAccessManager(parent), m_folder(std::move(allowedFolder)) {}

bool LocalNetworkAccessManager::allows(const QUrl& url) const {
    if (url.scheme() == QLatin1String("data"))
        return true;
    // A file URL with a host names a file on another machine.
    if (!url.isLocalFile() || !url.host().isEmpty())
        return false;
    return liesInside(url.toLocalFile().toStdString(), m_folder);
}

QNetworkReply* LocalNetworkAccessManager::createRequest(Operation operation,
                                                        const QNetworkRequest& request,
                                                        QIODevice* outgoingData) {
    if (operation == GetOperation && allows(request.url()))
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // A URL of no scheme Qt knows: the manager answers with an error reply and sends nothing.
    QNetworkRequest refused(request);
    refused.setUrl(QUrl(QStringLiteral("refused:")));
    return QNetworkAccessManager::createRequest(GetOperation, refused, nullptr);
}

LocalNetworkFactory::LocalNetworkFactory(fs::path allowedFolder)
    : m_folder(std::move(allowedFolder)) {}

QNetworkAccessManager* LocalNetworkFactory::create(QObject* parent) {
    return new LocalNetworkAccessManager(m_folder, parent);
}

}  // namespace qivo::platform
