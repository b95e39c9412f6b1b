#pragma once

// Everything the Converter edition shows and does: the chosen group and format, the input
// rows with their statuses and results, the private result session and the two background
// runs (convert, save). Lives on the main thread; heavy work runs on worker threads.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "converter/engine/conversion_worker.h"
#include "converter/engine/convert_group.h"
#include "core/uuid.h"

class QTimer;

namespace QCoro {
template <typename T>
class Task;
}

namespace qivo {

class ResultSession;

// Where a row stands. The screen words it (rowStatusText) where rows are shown.
struct RowState {
    enum Kind {
        ready,       // new, or its results discarded
        converting,  // its conversion is running
        converted,   // `files` results
        combined,    // part of a combined PDF
        failed,      // `error` says why, as the conversion reported it
        saved,       // every result copied out
        stopped,     // its conversion was stopped as the program ended
    };
    Kind kind = ready;
    size_t files = 0;
    std::string error;

    static RowState of(Kind kind) { return {kind, 0, {}}; }
    static RowState convertedTo(size_t files) { return {converted, files, {}}; }
    static RowState failedWith(std::string error) { return {failed, 0, std::move(error)}; }
    bool operator==(const RowState&) const = default;
};

// One input row.
struct ConversionFile {
    Uuid id = Uuid::random();
    std::filesystem::path url;  // as the user gave it
    RowState state;
    std::vector<std::filesystem::path> outputs;
    // The canonical path of `url` when the row was added: what duplicates are compared with.
    std::string resolved;

    bool saved() const { return state.kind == RowState::saved; }
};

// A row's status line: "Ready", "Converting…", "Ready to preview · 2 files", "Ready to
// preview", "Saved", or the sentence its conversion failed with.
QString rowStatusText(const RowState& state);

// The folder `input` lies in, as rows show it beside the name ("~/Pictures/Trip"): what tells
// two files of the same name apart.
QString inputFolderText(const std::filesystem::path& input);

// What the model is asking the user, shown by the screen as an alert over the window.
struct Question {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    // The index of the button that keeps everything as it is (Escape's answer).
    int cancel = 0;
};

// One entry of ConverterModel.groups. The image group's formats depend on which encoders this
// build really has, which takes loading the image library and a trial encode of each: they
// are found when first read (in the workspace), not when the overview is made.
class ConvertGroupEntry : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)
    Q_PROPERTY(QStringList outputs READ outputs CONSTANT)
    // What to install before the group can convert, in one sentence; empty when nothing is
    // missing.
    Q_PROPERTY(QString missing READ missing CONSTANT)

public:
    ConvertGroupEntry(ConvertGroup group, QString key);

    QString name() const;
    QString key() const { return m_key; }
    QString symbol() const;
    QString detail() const;
    QStringList outputs() const;
    QString missing() const;
    // The same, for any group.
    static QString missingFor(ConvertGroup group);

private:
    ConvertGroup m_group;
    QString m_key;
    mutable std::optional<QStringList> m_outputs;
};

class ConverterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString group READ groupName NOTIFY groupChanged)
    Q_PROPERTY(QString format READ format NOTIFY formatChanged)
    Q_PROPERTY(QVariantList files READ filesList NOTIFY filesChanged)
    Q_PROPERTY(double quality READ quality WRITE setQuality NOTIFY qualityChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // How far the converting row is, 0 to 1, where its conversion says (a video's time, a
    // PDF's pages); -1 when that is not known.
    Q_PROPERTY(double rowProgress READ rowProgress NOTIFY rowProgressChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // A sentence for the overview, which has no status line of its own: which files a start
    // named could not be opened, and why. Entering a group clears it.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString preview READ previewText WRITE setPreviewText NOTIFY previewChanged)
    Q_PROPERTY(QStringList previewFiles READ previewFilesList NOTIFY previewFilesChanged)
    Q_PROPERTY(bool combine READ combine WRITE setCombine NOTIFY combineChanged)
    Q_PROPERTY(bool hasUnsaved READ hasUnsaved NOTIFY filesChanged)
    Q_PROPERTY(QStringList results READ resultsList NOTIFY filesChanged)
    // The question the model waits on, if any: answered through answer(index). Buttons are
    // { text, role } with role "default", "destructive" or "cancel".
    Q_PROPERTY(bool asking READ asking NOTIFY questionChanged)
    Q_PROPERTY(QString questionTitle READ questionTitle NOTIFY questionChanged)
    Q_PROPERTY(QString questionText READ questionText NOTIFY questionChanged)
    Q_PROPERTY(QVariantList questionButtons READ questionButtons NOTIFY questionChanged)
    // The six groups for the overview and the workspace (ConvertGroupEntry): name, key, symbol,
    // detail, outputs.
    Q_PROPERTY(QVariantList groups READ groupsList CONSTANT)

public:
    explicit ConverterModel(QObject* parent = nullptr);
    ~ConverterModel() override;

    // The one instance of the process, made on first use (after the application object).
    static ConverterModel& shared();

    // Published fields.
    const std::optional<ConvertGroup>& group() const { return m_group; }
    QString format() const { return m_format; }
    const std::vector<ConversionFile>& files() const { return m_files; }
    double quality() const { return m_quality; }
    void setQuality(double quality);
    bool busy() const { return m_busy; }
    double progress() const { return m_progress; }
    double rowProgress() const { return m_rowProgress; }
    // Whether the run under way is a conversion (not a save).
    bool converting() const { return m_converting; }
    QString message() const { return m_message; }
    const std::optional<std::filesystem::path>& preview() const { return m_preview; }
    void setPreview(const std::optional<std::filesystem::path>& preview);
    const std::vector<std::filesystem::path>& previewFiles() const { return m_previewFiles; }
    bool combine() const { return m_combine; }
    void setCombine(bool on);
    // The status line; the runs write it, and so does the program when files it was asked to
    // open could not be added (on the overview: the notice).
    void setMessage(const QString& text);
    QString notice() const { return m_notice; }
    void setNotice(const QString& text);
    // The session folder of the current results, if any.
    std::optional<std::filesystem::path> sessionFolder() const;
    // How the workers of the next runs start (tests shorten the deadline or take the
    // unsandboxed path with it).
    void setWorkerControl(WorkerControl control) { m_workerControl = std::move(control); }

    // Derived values.
    bool hasUnsaved() const;
    std::vector<std::filesystem::path> results() const;
    // Whether files may be dropped in now: a group is open and nothing runs, asks or waits
    // for a panel.
    bool takesFiles() const;

    // The question waiting for an answer.
    std::optional<Question> question() const;
    bool asking() const { return m_pending.has_value(); }

    // Operations.
    void select(ConvertGroup group);
    Q_INVOKABLE void selectGroup(const QString& rawValue);
    Q_INVOKABLE void leave();
    Q_INVOKABLE void setFormat(const QString& format);
    void add(const std::vector<std::filesystem::path>& urls);
    // Files a start of the program named: enters `group` unless it is shown, then adds `files`
    // in their order, as a drop adds them (one question at most); `notAdded` then goes to the
    // status line.
    void open(ConvertGroup group, const std::vector<std::filesystem::path>& files,
              const QString& notAdded);
    Q_INVOKABLE void addPaths(const QStringList& paths);
    Q_INVOKABLE void choose();
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void reorder(int first, int second);
    Q_INVOKABLE void clear();
    void show(const std::vector<std::filesystem::path>& urls);
    Q_INVOKABLE void showPaths(const QStringList& paths);
    // Whether the results may be discarded now without asking anyone: nothing runs, nothing
    // unsaved, no question open.
    Q_INVOKABLE bool canLeave() const;
    // Asks, when need be, whether the user may leave; `decided` hears once whether the results
    // are gone (true, at once or after "Discard previews") or the user stays. Joins a question
    // that is already open.
    void askToLeave(std::function<void(bool)> decided);
    // Answers the open question with its button `index`.
    Q_INVOKABLE void answer(int index);
    Q_INVOKABLE void clearResults();

    // The background runs.
    Q_INVOKABLE void convert();
    void save(const std::set<std::string>& ids);  // row ids in text form
    Q_INVOKABLE void saveRows(const QStringList& ids);
    Q_INVOKABLE void saveAll();

    // For the screen.
    QString groupName() const;
    QVariantList filesList() const;
    QString previewText() const;
    void setPreviewText(const QString& path);
    QStringList previewFilesList() const;
    QStringList resultsList() const;
    // The folder of the input `result` was made from (inputFolderText); empty when it was made
    // from inputs in several folders (a combined PDF) or from none of the rows.
    Q_INVOKABLE QString inputFolder(const QString& result) const;
    QString questionTitle() const;
    QString questionText() const;
    QVariantList questionButtons() const;
    static QVariantList groupsList();

Q_SIGNALS:
    void groupChanged();
    void formatChanged();
    void filesChanged();
    void qualityChanged();
    void busyChanged();
    void progressChanged();
    void rowProgressChanged();
    void messageChanged();
    void noticeChanged();
    void previewChanged();
    void previewFilesChanged();
    void combineChanged();
    void questionChanged();

private:
    struct Snapshot;
    // The question open: what its answer lets happen.
    struct Pending {
        enum Kind {
            leave,    // "Save your converted files?"
            busy,     // the notice that a run is in progress
            stopRun,  // whether to stop the conversion to leave
        };
        Kind kind = leave;
        std::function<void()> operation;                 // run once the results went
        std::vector<std::function<void(bool)>> decided;  // told whether they went
    };
    // Runs `operation` once the results may go, after discarding them: at once when nothing
    // needs asking, else when the user answers "Discard previews". While a question is open,
    // further operations are refused; `decided` (if given) hears the outcome either way.
    void whenResultsMayGo(std::function<void()> operation, std::function<void(bool)> decided = {});
    void enter(ConvertGroup group);
    void append(const std::vector<std::filesystem::path>& urls);
    void startConversion();
    void setGroup(std::optional<ConvertGroup> group);
    void setFormatValue(const QString& format);
    void setFiles(std::vector<ConversionFile> files);
    void updateRow(size_t index, const std::function<void(ConversionFile&)>& change);
    void setBusy(bool on);
    void setProgress(double progress);
    // The converting row's progress from now on comes from `feed` (written by a worker
    // thread, read here ten times a second); none: no row converts.
    void followRowProgress(std::shared_ptr<std::atomic<double>> feed);
    void setRowProgress(double progress);
    // Stops the conversion under way for leaving: its row says so, the results go.
    void stopForLeaving();
    void setPreviewFiles(std::vector<std::filesystem::path> files);
    // The results of the rows with these ids, each once, in list order.
    std::vector<std::filesystem::path> outputsOf(const std::set<std::string>& ids) const;

    QCoro::Task<void> convertRun(Snapshot snapshot);
    QCoro::Task<void> combineRun(Snapshot snapshot);
    QCoro::Task<void> saveRun(std::vector<std::filesystem::path> locations,
                              std::filesystem::path folder);
    void keepTask(QCoro::Task<void>&& task);
    // The control for the next worker job, with a fresh stop signal that stopWorker() uses.
    WorkerControl nextWorker();
    void stopWorker();
    // `text`, followed once per model by why files are converted without the sandbox.
    QString withSandboxNotice(const QString& text);

    std::optional<ConvertGroup> m_group;
    QString m_format = QStringLiteral("png");
    std::vector<ConversionFile> m_files;
    double m_quality = 0.9;
    bool m_busy = false;
    double m_progress = 0.0;
    double m_rowProgress = -1.0;
    std::shared_ptr<std::atomic<double>> m_rowFeed;
    QTimer* m_rowTimer = nullptr;
    bool m_converting = false;  // the busy run is a conversion (not a save)
    QString m_message;
    QString m_notice;
    std::optional<std::filesystem::path> m_preview;
    std::vector<std::filesystem::path> m_previewFiles;
    bool m_combine = false;
    std::shared_ptr<ResultSession> m_session;
    std::unique_ptr<QCoro::Task<void>> m_task;
    WorkerControl m_workerControl;
    std::shared_ptr<platform::StopSignal> m_stop;  // of the worker job under way
    bool m_sandboxNoticeShown = false;
    bool m_panelOpen = false;          // a file or folder panel is waiting for the user
    std::optional<Pending> m_pending;  // the question open, if any
};

}  // namespace qivo
