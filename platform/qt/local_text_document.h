#pragma once

// Rich text (HTML) whose pictures and style sheets come only from local files inside one
// folder. Anything else it names (the network, other folders) is left out without being
// touched, so showing a document never makes a request nor reads another file.

#include <QTextDocument>
#include <filesystem>

namespace qivo::platform {

class LocalTextDocument : public QTextDocument {
public:
    // Relative names in the HTML are resolved against `folder`, which is also the only place
    // resources may come from.
    explicit LocalTextDocument(std::filesystem::path folder, QObject* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    std::filesystem::path m_folder;
};

}  // namespace qivo::platform
