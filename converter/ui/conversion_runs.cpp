// The Converter's two background runs. Each is a coroutine bound to the main thread: it changes
// the model only there and awaits one worker job at a time, so the window stays responsive.
// Worker jobs are made as named locals before they are awaited: GCC 12 destroys temporaries
// inside a co_await operand twice.

#include <QCoroFuture>
#include <QCoroTask>
#include <QCoroTimer>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <map>
#include <optional>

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

// A worker job's outcome, handed over on a later turn of the main thread's event loop when
// `laterTurn`: even a job that is done before it is awaited never completes a run inside the
// call that started it, so the caller always sees the run under way first. Later jobs of a run
// need no such turn.
QCoro::Task<Outcome> settled(QFuture<Outcome> job, bool laterTurn = true) {
    Outcome outcome = co_await job;
    if (laterTurn) {
        auto nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await nextTurn;
    }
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

using Prepared = std::shared_ptr<platform::PreparedJob>;

// One row's conversion: its input, its folder in the session and the file it is to become.
struct RowJob {
    fs::path input;
    fs::path folder;
    fs::path target;
};

// Ends workers made ready and never used, then removes the (still empty) row folders made for
// them, on a worker thread: ending a sandbox waits for its processes to go.
void letGo(std::vector<QFuture<Prepared>> prepared, std::vector<fs::path> folders = {}) {
    QThreadPool::globalInstance()->start(
        [prepared = std::move(prepared), folders = std::move(folders)]() mutable {
            for (auto& worker : prepared)
                worker.waitForFinished();
            prepared.clear();
            std::error_code ignored;
            for (const auto& folder : folders)
                fs::remove(folder, ignored);
        });
}

// Workers made ready for the rows after the one converting (ConversionWorker::prepareConvert):
// a row's sandbox is built while the rows before it convert, and its worker is told to start
// only at the row's turn, once the row before has ended. A row's folder is made when its
// worker is made ready. What is never used is ended on a worker thread.
class RowsAhead {
public:
    // How many rows after the converting one have a worker made ready: enough to hide building
    // a sandbox (several times as long as converting a small picture, most of it spent waiting
    // on the system, so several are built at once) behind conversions of small files, few
    // enough to cost nothing on a slow run.
    static size_t depth() {
        return static_cast<size_t>(std::clamp(QThread::idealThreadCount(), 4, 8));
    }

    // The threads that make workers ready, apart from the pool's: a thread waiting for a
    // sandbox to be built never keeps a row's conversion from starting.
    static QThreadPool& preparing() {
        // Never destroyed: workers may still be ending on it when the program does.
        static QThreadPool* const pool = [] {
            auto* made = new QThreadPool;
            made->setMaxThreadCount(static_cast<int>(depth()));
            return made;
        }();
        return *pool;
    }

    RowsAhead(std::vector<RowJob> rows, ConvertGroup group, std::string format, double quality,
              WorkerControl control)
        : m_rows(std::move(rows)),
          m_group(group),
          m_format(std::move(format)),
          m_quality(quality),
          m_control(std::move(control)),
          m_folderMade(m_rows.size(), false) {}

    RowsAhead(const RowsAhead&) = delete;
    RowsAhead& operator=(const RowsAhead&) = delete;

    // Workers made ready for rows that never had their turn (the run was stopped or its model
    // went) are ended, and their rows' folders, still empty, removed.
    ~RowsAhead() {
        if (m_ahead.empty())
            return;
        std::vector<QFuture<Prepared>> prepared;
        std::vector<fs::path> folders;
        for (auto& [row, worker] : m_ahead) {
            prepared.push_back(std::move(worker));
            if (m_folderMade[row])
                folders.push_back(m_rows[row].folder);
        }
        letGo(std::move(prepared), std::move(folders));
    }

    // Starts making ready the rows after `row` that are not yet.
    void after(size_t row) {
        if (m_control.stop->stopped())
            return;
        for (size_t next = row + 1; next < m_rows.size() && next <= row + depth(); ++next) {
            if (m_ahead.count(next) || next <= m_taken)
                continue;
            const RowJob& job = m_rows[next];
            try {
                fm().createFolder(job.folder.native(), 0700, false);
            } catch (const std::exception&) {
                // Its turn tries again, and says why when it cannot.
                m_ahead.emplace(next, QFuture<Prepared>());
                continue;
            }
            m_folderMade[next] = true;
            m_ahead.emplace(next, QtConcurrent::task([job, group = m_group, format = m_format,
                                                      quality = m_quality, control = m_control] {
                                      return ConversionWorker::prepareConvert(
                                          job.input, job.target, group, format, quality, control);
                                  })
                                      .onThreadPool(preparing())
                                      .spawn());
        }
    }

    // Whether the row's folder stands as made when its worker was made ready.
    bool folderMade(size_t row) const {
        std::error_code error;
        return m_folderMade[row] && fs::is_directory(fs::symlink_status(m_rows[row].folder, error));
    }

    // The worker being made ready for `row`, if any, left here.
    QFuture<Prepared> peek(size_t row) const {
        const auto found = m_ahead.find(row);
        return found == m_ahead.end() ? QFuture<Prepared>() : found->second;
    }

    // The worker being made ready for `row`, if any; it is the caller's from now on.
    QFuture<Prepared> take(size_t row) {
        m_taken = row;
        const auto found = m_ahead.find(row);
        if (found == m_ahead.end())
            return {};
        QFuture<Prepared> prepared = std::move(found->second);
        m_ahead.erase(found);
        return prepared;
    }

private:
    std::vector<RowJob> m_rows;
    ConvertGroup m_group;
    std::string m_format;
    double m_quality;
    WorkerControl m_control;
    std::vector<bool> m_folderMade;
    std::map<size_t, QFuture<Prepared>> m_ahead;
    size_t m_taken = 0;
};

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
    m_converting = true;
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
    // One stop for the whole run: it ends the row converting and every worker made ready.
    WorkerControl control = nextWorker();
    // Rows convert one at a time: the one converting tells its progress here, from -1 (not
    // told yet) at its start.
    auto feed = std::make_shared<std::atomic<double>>(-1.0);
    control.progress = [feed](double fraction) { feed->store(fraction); };
    std::vector<RowJob> rows;
    for (const ConversionFile& row : snapshot.rows) {
        const fs::path folder = snapshot.session->directory() / row.id.upperText();
        rows.push_back({row.url, folder, folder / resultName(row.url, snapshot.format)});
    }
    RowsAhead ahead(rows, snapshot.group, snapshot.format, snapshot.quality, control);
    for (size_t i = 0; i < total; ++i) {
        updateRow(i, [](ConversionFile& file) { file.state = RowState::of(RowState::converting); });
        const fs::path folder = rows[i].folder;
        QFuture<Prepared> prepared = ahead.take(i);
        if (!ahead.folderMade(i)) {
            try {
                // Without parents: a session folder that has gone (swept, or removed by hand)
                // is never made again outside its lease; the row fails instead.
                fm().createFolder(folder.native(), 0700, false);
            } catch (const std::exception& error) {
                updateRow(i, [&](ConversionFile& file) {
                    file.state = RowState::failedWith(error.what());
                });
                letGo({std::move(prepared)});
                continue;
            }
        }
        feed->store(-1.0);
        followRowProgress(feed);
        ahead.after(i);
        // The next row's worker, when it is ready by the end of this row, is started by this
        // row's thread at once: it does not wait for this row's outcome to reach this thread
        // and a thread of the pool to be handed its turn. Its turn here then finds it running.
        const std::optional<RowJob> nextRow =
            i + 1 < total ? std::optional(rows[i + 1]) : std::nullopt;
        auto work = [input = rows[i].input, target = rows[i].target, group = snapshot.group,
                     format = snapshot.format, quality = snapshot.quality, control, prepared,
                     nextRow, next = ahead.peek(i + 1)] {
            const auto startNext = [&] {
                if (!nextRow || !next.isFinished() || next.isCanceled() || next.resultCount() == 0)
                    return;
                if (const Prepared ready = next.result())
                    ConversionWorker::start(nextRow->input, nextRow->target, group, format, quality,
                                            control, *ready);
            };
            // Made ready (or failing to be) on another worker thread, at the latest now.
            const Prepared worker = prepared.isValid() ? prepared.result() : nullptr;
            std::vector<fs::path> files;
            try {
                files = ConversionWorker::convert(input, target, group, format, quality, control,
                                                  worker.get());
            } catch (const std::exception&) {
                startNext();
                throw;
            }
            startNext();
            return files;
        };
        auto job = settled(onWorker(std::move(work)), i == 0);
        Outcome outcome = co_await job;
        if (!self)
            co_return;
        followRowProgress(nullptr);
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
