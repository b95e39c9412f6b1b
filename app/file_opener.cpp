/*
 * Sorts the named entries into regular files and several kinds of reject, picks the group that
 * converts all the files, and puts every reject in one sentence. openFiles() applies that plan to
 * the ConverterModel, or only reports when a task or question is open. answerOtherStarts()
 * connects SingleInstance's signals to bringing the window forward and to openFiles().
 */
#include "app/file_opener.h"

#include <QCoreApplication>
#include <QUrl>
#include <QWindow>
#include <system_error>

#include "app/bring_to_front.h"
#include "app/single_instance.h"
#include "converter/engine/group_inputs.h"
#include "converter/ui/converter_model.h"

namespace fs = std::filesystem;

namespace qivo {
namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("FileOpener", text);
}

// “a”, “a” and “b”, “a”, “b” and “c”, “a”, “b”, “c” and 2 more.
QString names(const QStringList& items) {
    // For example, "a" to "e" gives “a”, “b”, “c” and 2 more, and "a", "b" gives “a” and “b”.
    constexpr int shown = 3;
    QStringList quoted;
    for (int i = 0; i < items.size() && i < shown; ++i)
        quoted << QStringLiteral("\u201C%1\u201D").arg(items[i]);
    if (items.size() > shown)
        return quoted.join(QStringLiteral(", ")) + tr(" and %1 more").arg(items.size() - shown);
    if (quoted.size() == 1)
        return quoted.front();
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + tr(" and ") + last;
}

// The workspace's status line, or the overview's notice when no group is entered.
void tell(ConverterModel& model, const QString& sentence) {
    if (model.group())
        model.setMessage(sentence);
    else
        model.setNotice(sentence);
}

QString shownName(const QString& entry) {
    // A path ending in a slash has an empty filename, so the whole entry is shown.
    const QString name = QString::fromStdString(fs::path(entry.toStdString()).filename().string());
    return name.isEmpty() ? entry : name;
}

}  // namespace

bool isLocation(const QString& text) {
    const QUrl url(text);
    // A path starting with '/' and a one-letter scheme such as "a:b" are taken as paths.
    return !text.startsWith(QLatin1Char('/')) && url.isValid() && url.scheme().size() > 1;
}

OpeningPlan planOpening(const QStringList& named) {
    OpeningPlan plan;
    QStringList notLocal, missing, folders, special, regular;
    for (const QString& entry : named) {
        if (isLocation(entry)) {
            notLocal << entry;
            continue;
        }
        const fs::path path = entry.toStdString();
        std::error_code error;
        const auto status = fs::status(path, error);
        // A status error is reported as not existing.
        if (error || status.type() == fs::file_type::not_found) {
            missing << shownName(entry);
        } else if (status.type() == fs::file_type::directory) {
            folders << shownName(entry);
        } else if (status.type() != fs::file_type::regular) {
            // fs::status follows links, so a link to a regular file counts as regular; sockets,
            // devices and pipes land here.
            special << shownName(entry);
        } else {
            plan.files.push_back(path);
            regular << shownName(entry);
        }
    }
    plan.group = groupFor(plan.files);

    QStringList clauses;
    // Without one group, no file is added, and the sentence names every regular file.
    if (!plan.files.empty() && !plan.group) {
        clauses << (regular.size() == 1
                        ? tr("no group converts %1").arg(names(regular))
                        : tr("no one group converts %1 together").arg(names(regular)));
        plan.files.clear();
    }
    if (!missing.isEmpty())
        clauses << (missing.size() == 1 ? tr("%1 does not exist") : tr("%1 do not exist"))
                       .arg(names(missing));
    if (!folders.isEmpty())
        clauses << (folders.size() == 1 ? tr("%1 is a folder") : tr("%1 are folders"))
                       .arg(names(folders));
    if (!special.isEmpty())
        clauses << (special.size() == 1 ? tr("%1 is not a regular file")
                                        : tr("%1 are not regular files"))
                       .arg(names(special));
    if (!notLocal.isEmpty())
        clauses << (notLocal.size() == 1 ? tr("%1 is not a file on this computer")
                                         : tr("%1 are not files on this computer"))
                       .arg(names(notLocal));
    // For example, a missing "x.png" and a folder "d" give: Not added: “x.png” does not exist; “d”
    // is a folder.
    if (!clauses.isEmpty())
        plan.notAdded = tr("Not added: %1.").arg(clauses.join(QStringLiteral("; ")));
    return plan;
}

void openFiles(ConverterModel& model, const QStringList& named) {
    const OpeningPlan plan = planOpening(named);
    if (plan.group && !plan.files.empty()) {
        if (model.busy() || model.question()) {
            // Nothing is asked over a running task or an open question: say what waits.
            QStringList shown;
            for (const auto& file : plan.files)
                shown << QString::fromStdString(file.filename().string());
            const QString sentence =
                model.busy() ? tr("Not added while a conversion or save is in progress: %1.")
                             : tr("Not added while a question is open: %1.");
            tell(model, sentence.arg(names(shown)));
            return;
        }
        // Entering the group and adding are one action: the model asks once when results would
        // be lost, and says what was not added once the files are in.
        model.open(*plan.group, plan.files, plan.notAdded);
        return;
    }
    // Reached when nothing can be added; the rejects are still reported.
    if (!plan.notAdded.isEmpty())
        tell(model, plan.notAdded);
}

void answerOtherStarts(SingleInstance& instance, QWindow* window, ConverterModel* model) {
    // With the window as context, both connections end when it is destroyed.
    QObject::connect(&instance, &SingleInstance::activated, window,
                     [window](const QString& token) { bringToFront(window, token); });
    QObject::connect(&instance, &SingleInstance::openRequested, window,
                     [window, model](const QStringList& paths, const QString& token) {
                         bringToFront(window, token);
                         // The Cleaner passes no model, so its window only comes to the front.
                         if (model)
                             openFiles(*model, paths);
                     });
}

}  // namespace qivo
