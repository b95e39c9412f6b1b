#include "converter/ui/preview_copy_loader.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include "converter/engine/preview_copy.h"
#include "platform/qt/wording.h"

namespace qivo {

namespace {

struct Outcome {
    QString source;
    QString error;
};

}  // namespace

void PreviewCopyLoader::setFile(const QString& file) {
    if (file == m_file)
        return;
    m_file = file;
    const quint64 generation = ++m_generation;
    Q_EMIT fileChanged();
    const std::filesystem::path path = file.toStdString();
    if (file.isEmpty() || previewCopyKind(path) == PreviewCopyKind::none) {
        m_source = file;
        m_busy = false;
        m_error.clear();
        Q_EMIT stateChanged();
        return;
    }
    m_source.clear();
    m_error.clear();
    m_busy = true;
    Q_EMIT stateChanged();

    // The job holds only values; when this loader is gone or wants another file by the time
    // it ends, its outcome is dropped (the stand-in it made stays for the next time).
    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const Outcome outcome = watcher->result();
        m_source = outcome.source;
        m_error = outcome.error;
        m_busy = false;
        Q_EMIT stateChanged();
    });
    watcher->setFuture(QtConcurrent::run([path] {
        try {
            return Outcome{QString::fromStdString(makePreviewCopy(path).native()), {}};
        } catch (const std::exception& error) {
            return Outcome{{}, shownText(error.what())};
        }
    }));
}

}  // namespace qivo
