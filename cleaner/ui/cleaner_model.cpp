/*
 * Holds the Cleaner's state on the main thread and runs its scans and moves to the Trash on the
 * global thread pool. A scan gets a fresh ScanControl; the worker streams findings and progress
 * text into a shared buffer that the main thread drains in short, time-bounded steps. The final
 * report then replaces the streamed list, but only if that control is still current. A move runs
 * `trashAll` on a worker, posts progress for each item, and finally removes the moved findings and
 * adds them to the history. Project folders are kept in the preferences between runs.
 */
#include "cleaner/ui/cleaner_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>

#include "cleaner/engine/cleaner_engine.h"
#include "core/helpers.h"
#include "platform/dialogs.h"
#include "platform/file_viewer.h"
#include "platform/path_text.h"
#include "platform/preferences.h"
#include "platform/qt/wording.h"
#include "platform/workspace.h"

namespace qivo {

namespace {

// The preference under which the project folders are kept as texts: read by the constructor,
// written whole by `addProjects` and removed by `clearProjects`.
const char* const preferenceKey = "projectFolders";

// Streamed findings reach the list in steps of at most this many, and one turn of the main
// thread takes steps only for so long: a turn that inserted thousands of rows would hold up the
// frames, while a fixed count per turn fell behind a fast scan whenever the window kept the main
// thread waiting. The rest waits for the next turn.
constexpr size_t findingsPerStep = 50;
// The budget is checked before each step, so a turn always takes at least one step and may overrun
// the budget by one step's work.
constexpr auto stepsPerTurn = std::chrono::milliseconds(4);

// Composed form, so that a name written with composed or decomposed characters gives the same key
// in `addProjects`.
QString nfc(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

// Runs `block` on the main thread, after every block posted before it.
template <typename Block>
void post(Block block) {
    // The application object lives on the main thread, so a queued call runs there from the event
    // loop, in the order the blocks were posted.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}

}  // namespace

CleanerModel::Services CleanerModel::desktopServices() {
    return {
        [] { return platform::applicationIDs(); },
        [] { return platform::runningApplicationIDs(); },
        [](const std::string& id) { return platform::applicationExists(id); },
        [](const std::string& name) { return platform::installedSnapRevision(name); },
    };
}

// `m_list` is parented to the model, so Qt deletes it with the model; the kept folders are loaded
// as they were stored.
CleanerModel::CleanerModel(Services services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_list(new FindingsList(this)),
      m_message(tr("Scan your Mac to see what is taking up space. Nothing is selected or moved "
                   "automatically.")) {
    for (const auto& path : platform::readTexts(preferenceKey)) {
        m_projectFolders.push_back(QString::fromStdString(path));
    }
}

// Cancelling lets a running worker's engine stop early; its later posts then find the model gone
// and do nothing.
CleanerModel::~CleanerModel() {
    if (m_scanControl)
        m_scanControl->cancel();
}

// --- published fields: every assignment notifies, also of an equal value -------------------

void CleanerModel::setFindings(std::vector<Finding> findings) {
    m_list->replace(std::move(findings));
    Q_EMIT findingsChanged();
}

void CleanerModel::setSelectedIds(std::set<std::string> ids) {
    m_list->setSelected(std::move(ids));
    Q_EMIT selectedChanged();
}

void CleanerModel::setCategory(const QString& category) {
    m_list->setFilter(category);
    Q_EMIT categoryChanged();
}

void CleanerModel::setSmallestFirst(bool on) {
    m_list->setSmallestFirst(on);
    Q_EMIT smallestFirstChanged();
}

void CleanerModel::setProjectFolders(QStringList folders) {
    m_projectFolders = std::move(folders);
    Q_EMIT projectFoldersChanged();
}

void CleanerModel::setBusy(bool on) {
    m_busy = on;
    Q_EMIT busyChanged();
}

void CleanerModel::setMessage(const QString& text) {
    m_message = text;
    Q_EMIT messageChanged();
}

void CleanerModel::setScanControl(std::shared_ptr<ScanControl> control) {
    m_scanControl = std::move(control);
    Q_EMIT scanningChanged();
}

void CleanerModel::setLeftovers(bool on) {
    m_leftovers = on;
    Q_EMIT leftoversChanged();
}

void CleanerModel::setScanned(bool on) {
    m_scanned = on;
    Q_EMIT scannedChanged();
}

void CleanerModel::setConfirm(bool on) {
    m_confirm = on;
    Q_EMIT confirmChanged();
}

// Both numbers change together under one signal, so the screen never sees a count from one move
// with the total of another.
void CleanerModel::setMoveProgress(int done, int total) {
    m_moveDone = done;
    m_moveTotal = total;
    Q_EMIT moveProgressChanged();
}

// Passing nullopt clears the error; the screen gets the change as a null value through
// `errorValue`.
void CleanerModel::setError(const std::optional<QString>& error) {
    m_error = error;
    Q_EMIT errorChanged();
}

// --- selection ---------------------------------------------------------------------------------

void CleanerModel::selectAll(bool on) {
    setSelectedIds(m_list->selectedAfterSelectAll(on));
}

// Works on a copy of the selection. Inserting an id that is already there, or erasing one that is
// absent, leaves the set as it was, but the change is still published.
void CleanerModel::setSelected(const QString& id, bool on) {
    std::set<std::string> ids = selected();
    if (on) {
        ids.insert(id.toStdString());
    } else {
        ids.erase(id.toStdString());
    }
    setSelectedIds(std::move(ids));
}

void CleanerModel::clearSelection() {
    setSelectedIds({});
}

void CleanerModel::reveal(const QString& path) {
    const QString name =
        QString::fromStdString(std::filesystem::path(path.toStdString()).filename());
    // The QPointer makes a late answer harmless once the model is gone; only a failed reveal
    // changes the status line.
    platform::fileViewer().reveal(path.toStdString(), [model = QPointer<CleanerModel>(this),
                                                       name](platform::RevealOutcome outcome) {
        if (model && outcome == platform::RevealOutcome::failed)
            model->setMessage(tr("No file manager could show “%1”.").arg(name));
    });
}

// --- project folders ---------------------------------------------------------------------------

void CleanerModel::chooseProjects() {
    // Only one folder panel at a time; the flag is cleared only when the panel answers.
    if (m_choosingProjects)
        return;
    platform::OpenPanelRequest request;
    request.chooseFiles = false;
    request.chooseFolders = true;
    request.multiple = true;
    request.message = tr("Choose development folders to scan for recognized rebuildable caches. "
                         "Source and installed dependencies are excluded.")
                          .toStdString();
    m_choosingProjects = true;
    // When the answer holds no value, nothing is added; the flag is still cleared.
    platform::dialogs().openPanel(request, [self = QPointer(this)](platform::PanelAnswer answer) {
        if (!self)
            return;
        self->m_choosingProjects = false;
        if (answer)
            self->addProjects(*answer);
    });
}

void CleanerModel::addProjects(const std::vector<std::string>& chosen) {
    // Compared resolved, composed and without a folder mark; kept as the chooser gave them.
    const auto key = [](const std::string& path) {
        // Resolved, without trailing slashes and composed, so "/a/dev/" and "/a/dev" give the same
        // key when both resolve to the same folder.
        return nfc(std::string(path_text::withoutTrailingSlashes(qivo::canonical(path).native())));
    };
    // Each chosen path is also compared against the folders added earlier in this loop, so a path
    // chosen twice is added once.
    QStringList folders = m_projectFolders;
    for (const auto& path : chosen) {
        const QString resolved = key(path);
        const bool known = std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
            return key(folder.toStdString()) == resolved;
        });
        if (!known)
            folders.push_back(QString::fromStdString(path));
    }
    setProjectFolders(folders);
    // The whole list is written again after every addition, not just the new folders.
    std::vector<std::string> texts;
    for (const auto& folder : m_projectFolders)
        texts.push_back(folder.toStdString());
    platform::writeTexts(preferenceKey, texts);
}

void CleanerModel::clearProjects() {
    setProjectFolders({});
    platform::removeKey(preferenceKey);
}

std::vector<std::string> CleanerModel::projectRoots() const {
    std::vector<std::string> roots;
    for (const auto& folder : m_projectFolders)
        roots.push_back(folder.toStdString());
    return roots;
}

// --- scan --------------------------------------------------------------------------------------

void CleanerModel::scan() {
    // Empties the list, the selection and the filter before the worker starts, so no finding from
    // an earlier scan is mixed with the new stream.
    setBusy(true);
    setFindings({});
    setSelectedIds({});
    setCategory({});
    setMessage(tr("Checking known cache locations and installed apps…"));

    // Taken now, so changing the option or the folders during the scan does not affect this scan.
    const bool orphanReview = m_leftovers;
    const std::vector<std::string> roots = projectRoots();
    auto control = std::make_shared<ScanControl>();
    setScanControl(control);
    // Asked for on the main thread, as `Services` requires; an empty set when the service is not
    // given.
    const std::set<std::string> running =
        m_services.running ? m_services.running() : std::set<std::string>{};
    const QPointer<CleanerModel> guard(this);
    const Services services = m_services;

    // Each post re-checks on the main thread that this scan is still the current one.
    auto current = [guard, control] { return guard && guard->m_scanControl == control; };

    // What the scan has streamed and the screen not yet shown: the new findings and the latest
    // progress text. The worker adds to it and posts one drain whenever none is waiting, so the
    // main thread takes whatever arrived since its last turn in one step, however fast findings
    // come, and stays free to draw between its turns.
    struct Stream {
        std::mutex lock;
        std::deque<Finding> findings;  // taken from the front while the worker adds at the back
        std::optional<std::string> text;
        // True while a drain is queued or still has findings to take; it keeps at most one drain
        // waiting at any time.
        bool drainPosted = false;
    };
    struct Drain {
        QPointer<CleanerModel> guard;
        std::shared_ptr<ScanControl> control;
        std::shared_ptr<Stream> stream;

        // Each step takes up to `findingsPerStep` findings and the latest progress text under the
        // lock, then publishes them without it. The loop stops when the buffer is empty or the
        // turn's time is used up.
        void operator()() const {
            const auto start = std::chrono::steady_clock::now();
            bool more = true;
            while (more && std::chrono::steady_clock::now() - start < stepsPerTurn) {
                std::vector<Finding> findings;
                std::optional<std::string> text;
                {
                    std::lock_guard hold(stream->lock);
                    auto& waiting = stream->findings;
                    const auto taken =
                        static_cast<std::ptrdiff_t>(std::min(waiting.size(), findingsPerStep));
                    findings.assign(std::make_move_iterator(waiting.begin()),
                                    std::make_move_iterator(waiting.begin() + taken));
                    waiting.erase(waiting.begin(), waiting.begin() + taken);
                    more = !waiting.empty();
                    // Swapping leaves the buffer without text, so the same message is not shown
                    // again by a later step.
                    text.swap(stream->text);
                    // With nothing left the worker posts the next drain itself.
                    stream->drainPosted = more;
                }
                // Checked after every step: once another scan has started or this one was stopped,
                // whatever was streamed is dropped.
                if (!guard || guard->m_scanControl != control)
                    return;
                if (!findings.empty()) {
                    guard->m_list->append(findings);
                    Q_EMIT guard->findingsChanged();
                }
                if (text)
                    guard->setMessage(QString::fromStdString(*text));
            }
            // The flag stays true here, so the worker does not post a second drain while this one
            // is queued.
            if (more)
                post(*this);
        }
    };
    const Drain drain{guard, control, std::make_shared<Stream>()};
    // The change and the check of the flag happen under one lock, so a finding added while a drain
    // is emptying the buffer either reaches that drain or causes a new one to be posted.
    auto deliver = [drain](const std::function<void(Stream&)>& change) {
        std::lock_guard hold(drain.stream->lock);
        change(*drain.stream);
        if (!std::exchange(drain.stream->drainPosted, true))
            post(drain);
    };

    // The worker captures copies only; the model is reached through `guard` and on the main thread
    // alone.
    QThreadPool::globalInstance()->start([=] {
        std::vector<std::filesystem::path> rootPaths(roots.begin(), roots.end());
        CleanerEngine engine(
            fm().homeFolder(), rootPaths, [control] { return control->isCancelled(); },
            [=](const std::string& text) { deliver([&](Stream& s) { s.text = text; }); },
            [=](const Finding& finding) {
                deliver([&](Stream& s) { s.findings.push_back(finding); });
            });
        if (services.applicationExists)
            engine.setApplicationExists(services.applicationExists);
        if (services.installedSnapRevision)
            engine.setInstalledSnapRevision(services.installedSnapRevision);
        const std::set<std::string> installed =
            services.installed ? services.installed() : std::set<std::string>{};
        // Blocks until the scan ends or is cancelled; findings and text stream through `deliver`
        // while it runs.
        ScanReport report = engine.scan(installed, running, orphanReview);
        // Queued after every drain posted so far. A drain that posts itself again later finds the
        // control cleared and returns.
        post([=, report = std::move(report)]() mutable {
            if (!current())
                return;
            CleanerModel* model = guard.data();
            const auto count = report.items.size();
            // The report's items replace the streamed list as a whole.
            model->setFindings(std::move(report.items));
            model->setScanned(true);
            model->setBusy(false);
            model->setCategory({});
            model->setScanControl(nullptr);
            model->setMessage(tr("Found %1 items older than 24 hours. %2 locations unavailable. "
                                 "Review before selecting; macOS-protected locations are skipped.")
                                  .arg(QString::number(count), QString::number(report.skipped)));
        });
    });
}

// Clearing the control makes every later post of this scan see a mismatch and return. The partial
// findings already shown stay in the list.
void CleanerModel::stopScan() {
    if (m_scanControl) {
        m_scanControl->cancel();
        setScanControl(nullptr);
    }
    setBusy(false);
    setScanned(true);
    setMessage(
        tr("Scan stopped. Partial findings are shown; any pending macOS filesystem check "
           "will finish in the background."));
}

// --- move to Trash -----------------------------------------------------------------------------

void CleanerModel::trash() {
    // Taken now: changes to the selection during the move do not change what is moved.
    const std::vector<Finding> items = chosen();
    const std::vector<std::string> roots = projectRoots();
    setBusy(true);
    setMessage(tr("Moving selected items to Trash…"));
    setMoveProgress(0, static_cast<int>(items.size()));

    const QPointer<CleanerModel> guard(this);
    QThreadPool::globalInstance()->start([=] {
        struct Moved {
            std::string id;
            QString original;
            QString trashed;
        };
        std::vector<Moved> moved;
        QStringList failures;
        // An engine with no cancel, progress or finding callbacks; only its move rules are used.
        CleanerEngine engine(fm().homeFolder(),
                             std::vector<std::filesystem::path>(roots.begin(), roots.end()));
        // One item after another, in the order chosen; the checks of the items ahead run on
        // the other processors meanwhile.
        engine.trashAll(items, [&](size_t index, const TrashOutcome& outcome) {
            const Finding& item = items[index];
            if (!outcome.location.empty()) {
                moved.push_back({item.id().text(), QString::fromStdString(item.url().native()),
                                 QString::fromStdString(outcome.location.native())});
            } else {
                failures.push_back(QString::fromStdString(item.name()) + QStringLiteral(": ") +
                                   shownText(outcome.failure));
            }
            // Items are handled in order, so index + 1 is how many have been handled so far.
            post([guard, done = static_cast<int>(index) + 1,
                  total = static_cast<int>(items.size())] {
                if (guard)
                    guard->setMoveProgress(done, total);
            });
        });
        // Posted after every progress post, so the count shows done when the list changes.
        post([=] {
            if (!guard)
                return;
            CleanerModel* model = guard.data();
            std::set<std::string> movedIds;
            for (const auto& item : moved)
                movedIds.insert(item.id);
            std::vector<Finding> remaining;
            // Removes the moved items by id from the findings as they are now, which may differ
            // from the list the move started with.
            for (const auto& finding : model->findings()) {
                if (!movedIds.count(finding.id().text()))
                    remaining.push_back(finding);
            }
            model->setFindings(std::move(remaining));
            std::set<std::string> selected = model->selected();
            for (const auto& id : movedIds)
                selected.erase(id);
            model->setSelectedIds(std::move(selected));
            for (const auto& item : moved)
                model->m_history.push_back({item.original, item.trashed});
            Q_EMIT model->historyChanged();
            model->setBusy(false);
            model->setMessage(tr("Moved %1 items to Trash. Space is reclaimed when you empty Trash "
                                 "yourself. Restore through Finder if needed.")
                                  .arg(QString::number(moved.size())));
            // An error is set only when some item stayed where it was, one line per item.
            if (!failures.isEmpty())
                model->setError(failures.join(QChar('\n')));
        });
    });
}

// --- QML-facing forms --------------------------------------------------------------------------

QStringList CleanerModel::selectedList() const {
    QStringList list;
    for (const auto& id : selected())
        list.push_back(QString::fromStdString(id));
    return list;
}

// A null QVariant stands for no error, and `setErrorValue` maps a null value back to nullopt.
QVariant CleanerModel::errorValue() const {
    return m_error ? QVariant(*m_error) : QVariant();
}

void CleanerModel::setErrorValue(const QVariant& value) {
    setError(value.isNull() ? std::nullopt : std::optional<QString>(value.toString()));
}

QVariantList CleanerModel::historyList() const {
    QVariantList list;
    for (const auto& record : m_history) {
        // Each record goes to the screen as a map with the keys "original" and "trashed".
        list.push_back(QVariantMap{{"original", record.original}, {"trashed", record.trashed}});
    }
    return list;
}

}  // namespace qivo
