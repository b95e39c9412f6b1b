// The Converter's two background runs. Each is a coroutine bound to the main thread: it changes
// the model only there and awaits one worker job at a time, so the window stays responsive.
// Worker jobs are made as named locals before they are awaited: GCC 12 destroys temporaries
// inside a co_await operand twice.

#include <QCoroFuture>
#include <QCoroTask>
#include <QCoroTimer>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>

#include "converter/engine/conversion_worker.h"
#include "converter/engine/result_session.h"
#include "converter/engine/unique_name.h"
#include "converter/ui/converter_model.h"
#include "converter/ui/texts.h"
#include "core/helpers.h"
#include "platform/dialogs.h"
#include "platform/document_service.h"
#include "platform/qt/wording.h"

namespace qivo {

namespace fs = std::filesystem;

namespace {

// What a worker job hands back: its files, or the description of what went wrong.
struct Outcome {
    std::vector<fs::path> files;
    std::optional<std::string> error;
};

template <typename Work>
QFuture<Outcome> onWorker(Work work) {
    return QtConcurrent::run(QThreadPool::globalInstance(), [work = std::move(work)]() -> Outcome {
        try {
            return {work(), std::nullopt};
        } catch (const std::exception& error) {
            return {{}, std::string(error.what())};
        }
    });
}

// A worker job's outcome, always handed over on a later turn of the main thread's event loop:
// even a job that is done before it is awaited never completes a run inside the call that
// started it, so the caller always sees the run under way first.
QCoro::Task<Outcome> settled(QFuture<Outcome> job) {
    Outcome outcome = co_await job;
    auto nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await nextTurn;
    co_return outcome;
}

// "s" after "file" unless there is exactly one.
QString plural(size_t count) {
    return count == 1 ? QString() : QStringLiteral("s");
}

QString closing(size_t converted, size_t total) {
    return ConverterModel::tr(
               "Converted %1 of %2. Preview the results, then save the copies you want to keep. "
               "Unsaved results are temporary.")
        .arg(QString::number(converted), QString::number(total));
}

}  // namespace

WorkerControl ConverterModel::nextWorker() {
    m_stop = std::make_shared<platform::StopSignal>();
    WorkerControl control = m_workerControl;
    control.stop = m_stop;
    return control;
}

void ConverterModel::stopWorker() {
    if (m_stop)
        m_stop->stop();
}

QString ConverterModel::withSandboxNotice(const QString& text) {
    if (m_sandboxNoticeShown)
        return text;
    const auto reason = ConversionWorker::unsandboxedReason(m_workerControl);
    if (!reason)
        return text;
    m_sandboxNoticeShown = true;
    return text + QStringLiteral(" ") +
           tr("The sandbox is not available (%1): each file was converted in a separate process "
              "without it.")
               .arg(qt(*reason));
}

struct ConverterModel::Snapshot {
    std::vector<ConversionFile> rows;
    ConvertGroup group;
    std::string format;
    double quality;
    bool combine;
    std::shared_ptr<ResultSession> session;
};

void ConverterModel::keepTask(QCoro::Task<void>&& task) {
    // The handle of the last run; it is never awaited or cancelled.
    m_task = std::make_unique<QCoro::Task<void>>(std::move(task));
}

void ConverterModel::convert() {
    if (!m_group || m_files.empty())
        return;
    whenResultsMayGo([this] { startConversion(); });
}

void ConverterModel::startConversion() {
    try {
        m_session = std::make_shared<ResultSession>();
    } catch (const std::exception& error) {
        setMessage(shownText(error.what()));
        return;
    }
    setBusy(true);
    setProgress(0.0);
    setMessage(tr("Converting privately on your Mac…"));
    Snapshot snapshot{m_files, *m_group, m_format.toStdString(), m_quality, m_combine, m_session};
    const bool combined =
        snapshot.group == ConvertGroup::pdf && snapshot.format == "pdf" && snapshot.combine;
    // Documents go through the warm LibreOffice of the document service: start it now, from
    // this process, so that it serves every file of the run and ends with the program.
    if (snapshot.group == ConvertGroup::documents)
        platform::startDocumentService();
    keepTask(combined ? combineRun(std::move(snapshot)) : convertRun(std::move(snapshot)));
}

QCoro::Task<void> ConverterModel::convertRun(Snapshot snapshot) {
    QPointer<ConverterModel> self(this);
    const size_t total = snapshot.rows.size();
    size_t converted = 0;
    for (size_t i = 0; i < total; ++i) {
        const ConversionFile& row = snapshot.rows[i];
        updateRow(i, [](ConversionFile& file) { file.state = RowState::of(RowState::converting); });
        const fs::path folder = snapshot.session->directory() / row.id.upperText();
        try {
            // Without parents: a session folder that has gone (swept, or removed by hand) is
            // never made again outside its lease; the row fails instead.
            fm().createFolder(folder.native(), 0700, false);
        } catch (const std::exception& error) {
            updateRow(
                i, [&](ConversionFile& file) { file.state = RowState::failedWith(error.what()); });
            continue;
        }
        const fs::path target =
            folder / (row.url.stem().native() + "-converted." + snapshot.format);
        const WorkerControl control = nextWorker();
        auto work = [input = row.url, target, group = snapshot.group, format = snapshot.format,
                     quality = snapshot.quality, control] {
            return ConversionWorker::convert(input, target, group, format, quality, control);
        };
        auto job = settled(onWorker(std::move(work)));
        Outcome outcome = co_await job;
        if (!self)
            co_return;
        if (control.stop->stopped()) {
            // The results were cleared under the run (the application is ending).
            setBusy(false);
            co_return;
        }
        if (!outcome.error) {
            updateRow(i, [&](ConversionFile& file) {
                file.outputs = outcome.files;
                file.state = RowState::convertedTo(outcome.files.size());
            });
            ++converted;
        } else {
            try {
                fm().removeAll(folder.native());
            } catch (const std::exception&) {
            }
            updateRow(i, [&](ConversionFile& file) {
                file.state = RowState::failedWith(*outcome.error);
            });
        }
        setProgress(static_cast<double>(i + 1) / static_cast<double>(total));
    }
    setProgress(1.0);
    setBusy(false);
    setMessage(withSandboxNotice(closing(converted, total)));
}

QCoro::Task<void> ConverterModel::combineRun(Snapshot snapshot) {
    QPointer<ConverterModel> self(this);
    const fs::path combined = unique(snapshot.session->directory(), "QIVO-Combined", "pdf");
    std::vector<fs::path> inputs;
    for (const auto& row : snapshot.rows)
        inputs.push_back(row.url);
    const WorkerControl control = nextWorker();
    auto work = [inputs, combined, control] {
        // Each picture is read in a worker of its own; the PDF is written here.
        ConversionWorker::combine(inputs, combined, control);
        return std::vector<fs::path>{combined};
    };
    auto job = settled(onWorker(std::move(work)));
    Outcome outcome = co_await job;
    if (!self)
        co_return;
    if (control.stop->stopped()) {
        setBusy(false);
        co_return;
    }
    if (outcome.error) {
        try {
            fm().removeAll(combined.native());
        } catch (const std::exception&) {
        }
        setMessage(withSandboxNotice(shownText(*outcome.error)));
        setBusy(false);
        co_return;
    }
    for (auto& row : m_files) {
        row.outputs = {combined};
        row.state = RowState::of(RowState::combined);
    }
    Q_EMIT filesChanged();
    setProgress(1.0);
    setBusy(false);
    setMessage(withSandboxNotice(closing(snapshot.rows.size(), snapshot.rows.size())));
}

std::vector<fs::path> ConverterModel::outputsOf(const std::set<std::string>& ids) const {
    std::vector<fs::path> locations;
    for (const auto& row : m_files) {
        if (!ids.count(row.id.upperText()))
            continue;
        for (const auto& output : row.outputs) {
            if (std::find(locations.begin(), locations.end(), output) == locations.end())
                locations.push_back(output);
        }
    }
    return locations;
}

void ConverterModel::save(const std::set<std::string>& ids) {
    if (m_busy || !m_session || m_pending || m_panelOpen || outputsOf(ids).empty())
        return;

    platform::OpenPanelRequest request;
    request.chooseFiles = false;
    request.chooseFolders = true;
    request.multiple = false;
    request.canCreateFolders = true;
    request.prompt = tr("Save results").toStdString();
    request.message =
        tr("Choose where to save your converted files. Existing files will not be replaced.")
            .toStdString();
    m_panelOpen = true;
    std::weak_ptr<ResultSession> session = m_session;
    platform::dialogs().openPanel(
        request, [self = QPointer(this), ids, session](platform::PanelAnswer answer) {
            if (!self)
                return;
            self->m_panelOpen = false;
            if (!answer || answer->empty())
                return;
            // The results the panel was opened for may have gone while it was open.
            if (self->m_busy || self->m_pending || !self->m_session ||
                session.lock() != self->m_session) {
                return;
            }
            std::vector<fs::path> locations = self->outputsOf(ids);
            if (locations.empty())
                return;
            self->setBusy(true);
            self->setMessage(tr("Saving your copies…"));
            self->keepTask(self->saveRun(std::move(locations), fs::path(answer->front())));
        });
}

QCoro::Task<void> ConverterModel::saveRun(std::vector<fs::path> locations, fs::path folder) {
    QPointer<ConverterModel> self(this);
    std::shared_ptr<ResultSession> session = m_session;
    auto work = [session, locations, folder] { return session->save(locations, folder); };
    auto job = settled(onWorker(std::move(work)));
    Outcome outcome = co_await job;
    if (!self)
        co_return;
    if (outcome.error) {
        setMessage(tr("Could not save all files: %1").arg(shownText(*outcome.error)));
        setBusy(false);
        co_return;
    }
    for (auto& row : m_files) {
        const bool all =
            !row.outputs.empty() &&
            std::all_of(row.outputs.begin(), row.outputs.end(), [&](const fs::path& p) {
                return std::find(locations.begin(), locations.end(), p) != locations.end();
            });
        if (all)
            row.state = RowState::of(RowState::saved);
    }
    Q_EMIT filesChanged();
    const size_t count = outcome.files.size();
    setMessage(tr("Saved %1 file%2 to %3. Temporary previews will be removed when you leave.")
                   .arg(QString::number(count), plural(count), qt(folderName(folder))));
    setBusy(false);
}

void ConverterModel::saveRows(const QStringList& ids) {
    std::set<std::string> set;
    for (const auto& id : ids)
        set.insert(id.toUpper().toStdString());
    save(set);
}

void ConverterModel::saveAll() {
    std::set<std::string> ids;
    for (const auto& row : m_files) {
        if (!row.outputs.empty() && !row.saved())
            ids.insert(row.id.upperText());
    }
    save(ids);
}

}  // namespace qivo
