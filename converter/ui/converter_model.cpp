/*
 * Holds the Converter's state for the QML screen and turns its requests into changes of that
 * state. Each published field has a setter that emits its change signal. Requests that would drop
 * results (choosing a group, a format, adding, removing, reordering or clearing rows, leaving)
 * pass their change to whenResultsMayGo, which decides when it runs. New paths are canonicalised,
 * duplicates and non-regular files are skipped, and the survivors are appended as rows. A timer
 * polls an atomic written by a worker thread for the converting row's progress. The list-building
 * getters turn rows, results and groups into Qt values for QML.
 */
#include "converter/ui/converter_model.h"

#include <QThreadPool>

#include <QCoreApplication>
#include <QCoroTask>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <algorithm>
#include <unordered_set>

#include "converter/engine/group_inputs.h"
#include "converter/engine/result_session.h"
#include "converter/ui/texts.h"
#include "core/helpers.h"
#include "platform/dialogs.h"
#include "platform/office.h"
#include "platform/path_text.h"
#include "platform/qt/wording.h"

namespace qivo {

namespace fs = std::filesystem;

ConverterModel::ConverterModel(QObject* parent)
    : QObject(parent), m_message(tr("Convert, preview, then save the results you want to keep.")) {
    // Parented to the model, so the timer is deleted with it and never fires after the model is
    // gone.
    m_rowTimer = new QTimer(this);
    // A row's progress reaches the screen ten times a second at most, however often its
    // worker tells it.
    m_rowTimer->setInterval(100);
    // Runs on the main thread. The worker only stores into the atomic, so this is the one place
    // the feed becomes a property change.
    connect(m_rowTimer, &QTimer::timeout, this, [this] {
        if (m_rowFeed)
            setRowProgress(m_rowFeed->load());
    });
}

// Every Kind has a case. The return after the switch covers a value outside the enum.
QString rowStatusText(const RowState& state) {
    switch (state.kind) {
        case RowState::ready:
            return ConverterModel::tr("Ready");
        case RowState::converting:
            return ConverterModel::tr("Converting…");
        // files = 1 gives "Ready to preview · 1 file"; files = 3 gives "Ready to preview · 3
        // files".
        case RowState::converted:
            // "s" after "file" unless there is exactly one.
            return ConverterModel::tr("Ready to preview · %1 file%2")
                .arg(QString::number(state.files),
                     state.files == 1 ? QString() : QStringLiteral("s"));
        case RowState::combined:
            return ConverterModel::tr("Ready to preview");
        case RowState::failed:
            return shownText(state.error);
        case RowState::saved:
            return ConverterModel::tr("Saved");
        case RowState::stopped:
            return ConverterModel::tr("Stopped before it was finished");
    }
    return {};
}

// Takes the input's parent folder and passes it through fromHome with the file manager's home
// folder before turning it into a QString.
QString inputFolderText(const fs::path& input) {
    return qt(path_text::fromHome(path_text::parentPath(input.native()), fm().homeFolder()));
}

ConverterModel::~ConverterModel() {
    // The worker job is stopped before the session is cleaned up, and cleanup runs only when a
    // session was ever made.
    stopWorker();
    if (m_session)
        m_session->cleanup();
}

// A function-local static, so it is made on the first call only. That call must come after the
// QCoreApplication exists, or the model gets no parent.
ConverterModel& ConverterModel::shared() {
    // Owned by the application object, so it goes away before Qt does.
    static ConverterModel* instance = new ConverterModel(QCoreApplication::instance());
    return *instance;
}

// --- published fields: every change notifies --------------------------------------------------

void ConverterModel::setGroup(std::optional<ConvertGroup> group) {
    // These setters emit even when the value is unchanged, unlike setRowProgress and setNotice.
    m_group = group;
    Q_EMIT groupChanged();
}

void ConverterModel::setFormatValue(const QString& format) {
    m_format = format;
    Q_EMIT formatChanged();
}

void ConverterModel::setFiles(std::vector<ConversionFile> files) {
    m_files = std::move(files);
    Q_EMIT filesChanged();
}

void ConverterModel::updateRow(size_t index, const std::function<void(ConversionFile&)>& change) {
    // An out-of-range index is ignored without a signal. Otherwise the change is made in place and
    // one filesChanged follows.
    if (index >= m_files.size())
        return;
    change(m_files[index]);
    Q_EMIT filesChanged();
}

void ConverterModel::setQuality(double quality) {
    // For example 1.4 is stored as 1.0 and -0.2 as 0.0. The signal fires even when clamping leaves
    // the value as it was.
    m_quality = std::clamp(quality, 0.0, 1.0);
    Q_EMIT qualityChanged();
}

void ConverterModel::setBusy(bool on) {
    m_busy = on;
    // Ending a run also clears m_converting, so converting() reads false once nothing is busy.
    if (!on)
        m_converting = false;
    Q_EMIT busyChanged();
}

void ConverterModel::followRowProgress(std::shared_ptr<std::atomic<double>> feed) {
    m_rowFeed = std::move(feed);
    // The timer runs only while a feed exists. Either way the shown progress goes back to -1
    // (unknown) until the next tick reads the feed.
    if (m_rowFeed)
        m_rowTimer->start();
    else
        m_rowTimer->stop();
    setRowProgress(-1.0);
}

void ConverterModel::setRowProgress(double progress) {
    // The timer calls this every 100 ms. A value equal to the last one emits nothing, so an idle
    // row does not keep redrawing the screen.
    if (progress == m_rowProgress)
        return;
    m_rowProgress = progress;
    Q_EMIT rowProgressChanged();
}

void ConverterModel::setProgress(double progress) {
    m_progress = progress;
    Q_EMIT progressChanged();
}

void ConverterModel::setMessage(const QString& text) {
    m_message = text;
    Q_EMIT messageChanged();
}

void ConverterModel::setNotice(const QString& text) {
    if (m_notice == text)
        return;
    m_notice = text;
    Q_EMIT noticeChanged();
}

void ConverterModel::setPreview(const std::optional<fs::path>& preview) {
    m_preview = preview;
    Q_EMIT previewChanged();
}

void ConverterModel::setPreviewFiles(std::vector<fs::path> files) {
    m_previewFiles = std::move(files);
    Q_EMIT previewFilesChanged();
}

void ConverterModel::setCombine(bool on) {
    m_combine = on;
    Q_EMIT combineChanged();
}

std::optional<fs::path> ConverterModel::sessionFolder() const {
    if (!m_session)
        return std::nullopt;
    return m_session->directory();
}

// --- derived values ----------------------------------------------------------------------------

bool ConverterModel::hasUnsaved() const {
    // Only rows that have outputs and are not saved count. Ready and failed rows have no outputs,
    // so they never make the results unsaved.
    return std::any_of(m_files.begin(), m_files.end(), [](const ConversionFile& row) {
        return !row.outputs.empty() && !row.saved();
    });
}

// An output listed by several rows appears once, at its first place. The linear find keeps list
// order at the cost of quadratic time in the number of outputs.
std::vector<fs::path> ConverterModel::results() const {
    std::vector<fs::path> list;
    for (const auto& row : m_files) {
        for (const auto& output : row.outputs) {
            if (std::find(list.begin(), list.end(), output) == list.end())
                list.push_back(output);
        }
    }
    return list;
}

// --- group, format and file list ---------------------------------------------------------------

void ConverterModel::select(ConvertGroup group) {
    // Entering a group empties the file list, so the switch waits for the results to be allowed to
    // go.
    whenResultsMayGo([this, group] { enter(group); });
}

// Steps run in this order: set the group, warm up the worker host on the pool, pick the default
// format, empty the rows, then reset the message, notice and combine.
void ConverterModel::enter(ConvertGroup group) {
    setGroup(group);
    // The worker host starts while files are being chosen, not when the first one converts.
    QThreadPool::globalInstance()->start(
        [control = m_workerControl] { ConversionWorker::prepare(control); });
    const auto outputs = group.outputs();
    // A group with no outputs falls back to "png".
    setFormatValue(outputs.empty() ? QStringLiteral("png") : qt(outputs.front()));
    setFiles({});
    const QString missing = ConvertGroupEntry::missingFor(group);
    // When the group lacks a required tool, the install sentence takes the place of the group's
    // description.
    setMessage(missing.isEmpty() ? qt(group.detail()) : missing);
    setNotice({});
    setCombine(false);
}

void ConverterModel::selectGroup(const QString& rawValue) {
    // A raw value that names no group is ignored.
    if (auto group = ConvertGroup::fromRawValue(rawValue.toStdString()))
        select(*group);
}

void ConverterModel::leave() {
    whenResultsMayGo([this] {
        setFiles({});
        setGroup(std::nullopt);
    });
}

void ConverterModel::setFormat(const QString& format) {
    // Picking the current format returns before whenResultsMayGo, so no question is asked.
    if (format == m_format)
        return;
    whenResultsMayGo([this, format] { setFormatValue(format); });
}

void ConverterModel::add(const std::vector<fs::path>& urls) {
    // A drop or a panel's choice is one action: one question at most, then every file in order.
    if (m_busy || urls.empty())
        return;
    whenResultsMayGo([this, urls] { append(urls); });
}

// The group is entered only when it differs from the current one. Entering empties the rows, and
// the same group keeps its rows so the files are added to them.
void ConverterModel::open(ConvertGroup group, const std::vector<fs::path>& files,
                          const QString& notAdded) {
    whenResultsMayGo([this, group, files, notAdded] {
        if (m_group != group)
            enter(group);
        append(files);
        if (!notAdded.isEmpty())
            setMessage(notAdded);
    });
}

// The known set holds string_views into three kinds of storage: rows' resolved strings,
// resolvedNow and added. Each vector is reserved to its final size so that no later push
// reallocates and moves a string, which would leave a view dangling. This also matters for short
// strings stored inline.
void ConverterModel::append(const std::vector<fs::path>& urls) {
    // Rows keep the path they resolved to, and new rows are appended to the list as it is, so
    // adding many files stays linear in the list's length.
    std::vector<std::string> resolvedNow;  // for rows made without their resolved path
    resolvedNow.reserve(m_files.size());
    std::unordered_set<std::string_view> known;
    known.reserve(m_files.size() + urls.size());
    for (const auto& row : m_files) {
        if (row.resolved.empty())
            known.insert(resolvedNow.emplace_back(qivo::canonical(row.url).native()));
        else
            known.insert(row.resolved);
    }
    std::vector<ConversionFile> added;
    added.reserve(urls.size());
    for (const auto& url : urls) {
        std::string resolved = qivo::canonical(url).native();
        // This also skips a path given twice in the same call, because each added row is put into
        // known. For example, a.png dropped twice plus one folder gives one new row.
        if (known.count(resolved))
            continue;
        try {
            // Regular files only (a link to one counts): folders and the like are skipped.
            if (!fm().exists(url.native()) ||
                fm().attributes(resolved).type != platform::FileType::regular) {
                continue;
            }
        } catch (const std::exception&) {
            // A path whose check throws is skipped like a missing one.
            continue;
        }
        ConversionFile row;
        row.url = url;
        row.resolved = std::move(resolved);
        added.push_back(std::move(row));
        known.insert(added.back().resolved);  // `added` never grows past its reserve
    }
    // When nothing new is added, filesChanged is not emitted.
    if (added.empty())
        return;
    m_files.insert(m_files.end(), std::make_move_iterator(added.begin()),
                   std::make_move_iterator(added.end()));
    Q_EMIT filesChanged();
}

void ConverterModel::addPaths(const QStringList& paths) {
    std::vector<fs::path> urls;
    for (const auto& path : paths)
        urls.emplace_back(path.toStdString());
    add(urls);
}

void ConverterModel::choose() {
    // Stops a second panel from opening while one waits. The flag is cleared in the answer
    // callback.
    if (m_panelOpen)
        return;
    platform::OpenPanelRequest request;
    request.chooseFiles = true;
    request.chooseFolders = false;
    request.multiple = true;
    request.message = m_group ? m_group->detail() : tr("Choose files").toStdString();
    if (m_group) {
        // The kinds of file the group converts first ("Images (*.png *.jpg …)"), then all files.
        platform::FileFilter filter{m_group->rawValue(), {}};
        for (const auto& extension : inputExtensions(*m_group))
            filter.patterns.push_back("*." + extension);
        request.filters.push_back(std::move(filter));
    }
    m_panelOpen = true;
    // If the model is destroyed before the user answers, the QPointer is null and the callback
    // does nothing. A cancelled panel only clears the flag.
    platform::dialogs().openPanel(request, [self = QPointer(this)](platform::PanelAnswer answer) {
        if (!self)
            return;
        self->m_panelOpen = false;
        if (answer)
            self->add(std::vector<fs::path>(answer->begin(), answer->end()));
    });
}

void ConverterModel::remove(int index) {
    // The index is checked when the operation runs, against the list as it is then, not when it
    // was requested.
    whenResultsMayGo([this, index] {
        if (index < 0 || static_cast<size_t>(index) >= m_files.size())
            return;
        std::vector<ConversionFile> files = m_files;
        files.erase(files.begin() + index);
        setFiles(std::move(files));
    });
}

// The two rows are swapped, not moved. For [a, b, c], reorder(0, 2) gives [c, b, a].
void ConverterModel::reorder(int first, int second) {
    whenResultsMayGo([this, first, second] {
        const auto count = static_cast<int>(m_files.size());
        if (first < 0 || second < 0 || first >= count || second >= count)
            return;
        std::vector<ConversionFile> files = m_files;
        std::swap(files[static_cast<size_t>(first)], files[static_cast<size_t>(second)]);
        setFiles(std::move(files));
    });
}

void ConverterModel::clear() {
    whenResultsMayGo([this] { setFiles({}); });
}

void ConverterModel::show(const std::vector<fs::path>& urls) {
    // The preview shows the first file, or nothing when the list is empty.
    setPreviewFiles(urls);
    setPreview(urls.empty() ? std::nullopt : std::optional<fs::path>(urls.front()));
}

void ConverterModel::showPaths(const QStringList& paths) {
    std::vector<fs::path> urls;
    for (const auto& path : paths)
        urls.emplace_back(path.toStdString());
    show(urls);
}

// --- for the screen ----------------------------------------------------------------------------

QString ConverterModel::groupName() const {
    return m_group ? qt(m_group->rawValue()) : QString();
}

QVariantList ConverterModel::filesList() const {
    QVariantList list;
    for (const auto& row : m_files) {
        QStringList outputs;
        for (const auto& output : row.outputs)
            outputs.push_back(qt(output));
        // Each row becomes a map that QML reads by these keys. The id is given in its upper-case
        // text form.
        list.push_back(QVariantMap{{"id", qt(row.id.upperText())},
                                   {"path", qt(row.url)},
                                   {"name", qt(row.url.filename().native())},
                                   {"status", rowStatusText(row.state)},
                                   {"outputs", outputs},
                                   {"saved", row.saved()}});
    }
    return list;
}

QString ConverterModel::previewText() const {
    return m_preview ? qt(*m_preview) : QString();
}

void ConverterModel::setPreviewText(const QString& path) {
    setPreview(path.isEmpty() ? std::nullopt : std::optional<fs::path>(path.toStdString()));
}

QStringList ConverterModel::previewFilesList() const {
    QStringList list;
    for (const auto& file : m_previewFiles)
        list.push_back(qt(file));
    return list;
}

// Looks at every row that lists `result`. For example, a combined PDF made from inputs in two
// folders gives empty, and so does a path no row produced.
QString ConverterModel::inputFolder(const QString& result) const {
    const fs::path file(result.toStdString());
    std::optional<QString> folder;
    for (const auto& row : m_files) {
        if (std::find(row.outputs.begin(), row.outputs.end(), file) == row.outputs.end())
            continue;
        const QString shown = inputFolderText(row.url);
        if (folder && *folder != shown)
            return {};
        folder = shown;
    }
    return folder.value_or(QString());
}

QStringList ConverterModel::resultsList() const {
    QStringList list;
    for (const auto& file : results())
        list.push_back(qt(file));
    return list;
}

ConvertGroupEntry::ConvertGroupEntry(ConvertGroup group, QString key)
    : m_group(group), m_key(std::move(key)) {}

QString ConvertGroupEntry::name() const {
    return qt(m_group.rawValue());
}
QString ConvertGroupEntry::symbol() const {
    return qt(m_group.symbol());
}
QString ConvertGroupEntry::detail() const {
    return qt(m_group.detail());
}

QString ConvertGroupEntry::missing() const {
    return missingFor(m_group);
}

// Only the documents group can report something missing, and only when the document converter is
// not installed.
QString ConvertGroupEntry::missingFor(ConvertGroup group) {
    if (group == ConvertGroup::documents && !platform::documentConverterInstalled())
        return ConverterModel::tr(
            "To convert documents, install LibreOffice Writer and its Python bridge (the "
            "packages libreoffice-writer-nogui and python3-uno).");
    return {};
}

QStringList ConvertGroupEntry::outputs() const {
    // Built on the first read and cached in the mutable member. Later reads return the same list
    // without asking the group again.
    if (!m_outputs) {
        QStringList outputs;
        for (const auto& output : m_group.outputs())
            outputs.push_back(qt(output));
        m_outputs = outputs;
    }
    return *m_outputs;
}

QVariantList ConverterModel::groupsList() {
    static const char* const keys[] = {"images", "icons", "pdf", "documents", "audio", "video"};
    // Made once, on the main thread, and kept for the whole process (never destroyed, so that
    // no screen can outlive them): every model and screen shares them, and QML never owns them.
    static const QVariantList* const list = [] {
        auto* entries = new QVariantList;
        // Each entry's key is looked up in `keys` by the group's Member value.
        for (const ConvertGroup group : ConvertGroup::allCases()) {
            auto* entry = new ConvertGroupEntry(
                group, QString::fromLatin1(keys[ConvertGroup::Member(group)]));
            // CppOwnership keeps the QML engine from deleting entries it receives through this
            // list.
            QQmlEngine::setObjectOwnership(entry, QQmlEngine::CppOwnership);
            entries->push_back(QVariant::fromValue(static_cast<QObject*>(entry)));
        }
        return entries;
    }();
    return *list;
}

}  // namespace qivo
