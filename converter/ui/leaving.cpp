// Whether the Converter's results may go: the question it asks before an operation or the
// program would lose unsaved results, its answer, and the clearing itself. The question is
// state the screen shows; nothing here waits for the user.

#include "converter/engine/result_session.h"
#include "converter/ui/converter_model.h"
#include "converter/ui/texts.h"

namespace qivo {

namespace {

// The buttons of the leave question, in order.
enum LeaveAnswer { saveResults, discardPreviews, cancelLeaving };
// The buttons of the question asked when leaving stops a conversion.
enum StopAnswer { stopAndQuit, keepConverting };

}  // namespace

bool ConverterModel::canLeave() const {
    return !m_busy && !m_pending && !hasUnsaved();
}

bool ConverterModel::takesFiles() const {
    return m_group && !m_busy && !m_pending && !m_panelOpen;
}

std::optional<Question> ConverterModel::question() const {
    if (!m_pending)
        return std::nullopt;
    if (m_pending->kind == Pending::stopRun) {
        return Question{tr("Stop the conversion and quit?").toStdString(),
                        tr("The file being converted will not be finished, and the previews "
                           "made so far will be deleted. Your original files will stay "
                           "untouched.")
                            .toStdString(),
                        {tr("Stop and quit").toStdString(), tr("Cancel").toStdString()},
                        keepConverting};
    }
    if (m_pending->kind == Pending::busy) {
        return Question{tr("A conversion or save is in progress").toStdString(),
                        tr("Please wait for it to finish before closing or starting another task.")
                            .toStdString(),
                        {tr("OK").toStdString()},
                        0};
    }
    return Question{tr("Save your converted files?").toStdString(),
                    tr("Unsaved previews are temporary and will be deleted if you leave. Your "
                       "original files will stay untouched.")
                        .toStdString(),
                    {tr("Save results").toStdString(), tr("Discard previews").toStdString(),
                     tr("Cancel").toStdString()},
                    cancelLeaving};
}

void ConverterModel::whenResultsMayGo(std::function<void()> operation,
                                      std::function<void(bool)> decided) {
    if (m_pending) {
        // One question at a time: whoever waits to leave hears its answer; other operations
        // are refused, as the window's alert refuses the clicks behind it.
        if (decided)
            m_pending->decided.push_back(std::move(decided));
        return;
    }
    if (!m_busy && !hasUnsaved()) {
        clearResults();
        if (operation)
            operation();
        if (decided)
            decided(true);
        return;
    }
    m_pending = Pending{m_busy ? Pending::busy : Pending::leave, std::move(operation), {}};
    if (decided)
        m_pending->decided.push_back(std::move(decided));
    Q_EMIT questionChanged();
}

void ConverterModel::askToLeave(std::function<void(bool)> decided) {
    // A conversion may be given up to leave; a save still copying the user's files may not
    // (the previews it copies from would go with it), so that one only asks to wait.
    if (m_converting && !m_pending) {
        m_pending = Pending{Pending::stopRun, {}, {std::move(decided)}};
        Q_EMIT questionChanged();
        return;
    }
    whenResultsMayGo({}, std::move(decided));
}

void ConverterModel::stopForLeaving() {
    std::optional<size_t> running;
    for (size_t i = 0; i < m_files.size(); ++i) {
        if (m_files[i].state.kind == RowState::converting)
            running = i;
    }
    followRowProgress(nullptr);
    clearResults();  // stops the worker, removes the session and every result
    if (running)
        updateRow(*running,
                  [](ConversionFile& file) { file.state = RowState::of(RowState::stopped); });
    setMessage(tr("The conversion was stopped."));
}

void ConverterModel::answer(int index) {
    if (!m_pending)
        return;
    const Pending pending = std::move(*m_pending);
    m_pending.reset();
    Q_EMIT questionChanged();
    bool gone = false;
    const bool leave = pending.kind == Pending::leave;
    if (pending.kind == Pending::stopRun && index == stopAndQuit) {
        // The run may have ended while the question was open; leaving then goes as usual.
        if (m_converting)
            stopForLeaving();
        else
            clearResults();
        gone = true;
    } else if (leave && index == saveResults) {
        saveAll();  // asks for a folder; the user stays where they are while it saves
    } else if (leave && index == discardPreviews && !m_busy) {
        clearResults();
        gone = true;
        if (pending.operation)
            pending.operation();
    }
    for (const auto& decided : pending.decided)
        decided(gone);
}

void ConverterModel::clearResults() {
    // Only the end of the application clears while a run is under way: its worker must not
    // write on into a folder that is going away.
    if (m_busy)
        stopWorker();
    setPreview(std::nullopt);
    setPreviewFiles({});
    if (m_session) {
        m_session->cleanup();
        m_session.reset();
    }
    // Every asking operation comes here first: rows that hold no results are left alone, and
    // the list announces a change only when a row changed.
    bool changed = false;
    for (auto& row : m_files) {
        if (row.outputs.empty() && row.state.kind == RowState::ready)
            continue;
        row.outputs.clear();
        row.state = {};
        changed = true;
    }
    if (changed)
        Q_EMIT filesChanged();
}

QString ConverterModel::questionTitle() const {
    const auto asked = question();
    return asked ? qt(asked->title) : QString();
}

QString ConverterModel::questionText() const {
    const auto asked = question();
    return asked ? qt(asked->text) : QString();
}

QVariantList ConverterModel::questionButtons() const {
    QVariantList buttons;
    const auto asked = question();
    if (!asked)
        return buttons;
    for (size_t i = 0; i < asked->buttons.size(); ++i) {
        // Saving is what Return does; discarding is drawn as the destructive choice.
        const bool cancel = static_cast<int>(i) == asked->cancel && asked->buttons.size() > 1;
        const bool discard = (m_pending->kind == Pending::leave && i == discardPreviews) ||
                             (m_pending->kind == Pending::stopRun && i == stopAndQuit);
        buttons.push_back(QVariantMap{{"text", qt(asked->buttons[i])},
                                      {"role", cancel    ? "cancel"
                                               : discard ? "destructive"
                                                         : "default"}});
    }
    return buttons;
}

}  // namespace qivo
