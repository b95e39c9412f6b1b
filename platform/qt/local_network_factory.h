#pragma once

// The network access of the program's QML engine: nothing leaves the machine. Every request
// for anything other than a local file inside one folder (the converter's sessions) is refused
// before it is made, so a previewed result can neither reach the network nor read other files.

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <filesystem>

namespace qivo::platform {

// Whether `path` resolves (links, "." and "..") to an entry below the resolved `folder`.
// False when either does not exist.
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Answers every refused request at once with an error reply; nothing is sent anywhere.
class LocalNetworkAccessManager : public QNetworkAccessManager {
public:
    LocalNetworkAccessManager(std::filesystem::path allowedFolder, QObject* parent);

    // Whether `url` names a local file inside the allowed folder once links are resolved;
    // "data:" URLs carry their content inline and are allowed too.
    bool allows(const QUrl& url) const;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    std::filesystem::path m_folder;
};

class LocalNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    explicit LocalNetworkFactory(std::filesystem::path allowedFolder);
    QNetworkAccessManager* create(QObject* parent) override;

private:
    std::filesystem::path m_folder;
};

}  // namespace qivo::platform
