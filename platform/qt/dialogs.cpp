/*
 * Holds the program's one Dialogs service behind a lock and builds the on-screen open panel from a
 * request. Until installDialogs replaces it, the service answers every panel with nothing.
 * ScreenDialogs builds the panel with makeOpenPanel, ties it to the focused or first visible
 * window, and shows it without blocking. When an accepted panel closes, chosenLocations gives the
 * answer and rememberPanelFolder keeps its folder, so the next makeOpenPanel starts there while
 * that folder still exists.
 */
#include "platform/dialogs.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QWindow>
#include <mutex>

#include "platform/qt/open_panel.h"

namespace qivo::platform {
namespace {

// Answers at once and chooses nothing, so a caller always gets its callback even when no screen
// dialogs were installed.
class NoDialogs final : public Dialogs {
public:
    void openPanel(const OpenPanelRequest&, PanelAnswered answered) override {
        answered(std::nullopt);
    }
};

// The window a panel belongs to: the one with the keyboard, else the first one shown.
QWindow* panelParent() {
    if (QWindow* focused = QGuiApplication::focusWindow())
        return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // Popups and tooltips are top-level windows too, and a panel should not hang off a menu or
        // a tip.
        if (window->isVisible() && window->type() != Qt::Popup && window->type() != Qt::ToolTip)
            return window;
    }
    // With no window at all, the panel is shown without a transient parent.
    return nullptr;
}

class ScreenDialogs final : public Dialogs {
public:
    void openPanel(const OpenPanelRequest& request, PanelAnswered answered) override {
        // Released from its owner here; the dialog deletes itself through deleteLater once it has
        // answered.
        QFileDialog* dialog = makeOpenPanel(request).release();
        // Modal to the program's window (open() makes it window-modal), without an event loop
        // of its own: the answer comes through `finished`.
        if (QWindow* parent = panelParent()) {
            // winId() creates the native window, so windowHandle() is not null when the parent is
            // set on it.
            dialog->winId();
            dialog->windowHandle()->setTransientParent(parent);
        }
        // The dialog is the connection's context, so the handler goes away with it; the request
        // and the callback are copied in because openPanel returns long before the panel closes.
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [dialog, request, answered = std::move(answered)](int result) {
                             // Left as constructed when the panel was not accepted.
                             PanelAnswer answer;
                             if (result == QDialog::Accepted) {
                                 answer = chosenLocations(*dialog, request);
                                 rememberPanelFolder(*dialog);
                             }
                             // Deleted later, not now, because this handler runs inside the
                             // dialog's own finished signal.
                             dialog->deleteLater();
                             answered(std::move(answer));
                         });
        dialog->open();
    }
};

// Guards the installed service in dialogs() and installDialogs().
std::mutex g_lock;
std::unique_ptr<Dialogs> g_dialogs;
// Where the last accepted panel ended; panels start in the home folder until then.
QString g_lastFolder;

}  // namespace

// Example: a filter named Images with patterns *.png and *.jpg gives "Images (*.png *.jpg)". The
// all-files entry always comes last, so the list is never empty.
QStringList panelFilters(const OpenPanelRequest& request) {
    QStringList filters;
    for (const auto& filter : request.filters) {
        QStringList patterns;
        for (const auto& pattern : filter.patterns)
            patterns << QString::fromStdString(pattern);
        filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(filter.name),
                                                 patterns.join(QLatin1Char(' ')));
    }
    filters << QCoreApplication::translate("OpenPanel", "All files (*)");
    return filters;
}

void rememberPanelFolder(const QFileDialog& dialog) {
    g_lastFolder = dialog.directory().absolutePath();
}

std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanelRequest& request) {
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setWindowTitle(QString::fromStdString(request.message));
    // A remembered folder that has since been removed falls back to the home folder.
    dialog->setDirectory(g_lastFolder.isEmpty() || !QDir(g_lastFolder).exists() ? QDir::homePath()
                                                                                : g_lastFolder);
    // Folders only when files are not also wanted; a request for both, or for neither, opens a
    // file dialog.
    const bool folders = request.chooseFolders && !request.chooseFiles;
    if (folders) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles
                                             : QFileDialog::ExistingFile);
    }
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    if (!folders) {
        dialog->setNameFilters(panelFilters(request));
        // This selects the request's first kind, or the all-files entry when the request names
        // none.
        dialog->selectNameFilter(panelFilters(request).front());
    }
    if (!request.prompt.empty())
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (folders && request.multiple) {
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        // The list and the detail view; the side bar of places keeps choosing one place.
        for (const char* name : {"listView", "treeView"}) {
            // A view that is not found by its name is skipped.
            if (auto* view = dialog->findChild<QAbstractItemView*>(name))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
        // What to choose, inside the dialog: a window title is cut short on most desktops.
        if (!request.message.empty()) {
            if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
                auto* guidance = new QLabel(QString::fromStdString(request.message));
                guidance->setObjectName(QStringLiteral("guidance"));
                guidance->setWordWrap(true);
                // The label becomes a new last row spanning every column, under the dialog's
                // existing content.
                grid->addWidget(guidance, grid->rowCount(), 0, 1, grid->columnCount());
            }
        }
    }
    return dialog;
}

std::vector<std::string> chosenLocations(const QFileDialog& dialog,
                                         const OpenPanelRequest& request) {
    std::vector<std::string> chosen;
    for (const QString& file : dialog.selectedFiles()) {
        chosen.push_back(file.toStdString());
        // When only one location is allowed, the first selected file is kept and the rest are
        // dropped.
        if (!request.multiple)
            break;
    }
    return chosen;
}

Dialogs& dialogs() {
    std::lock_guard guard(g_lock);
    // The first call installs the answer-nothing service; the reference returned stays valid only
    // until installDialogs replaces it.
    if (!g_dialogs)
        g_dialogs = std::make_unique<NoDialogs>();
    return *g_dialogs;
}

void installDialogs(std::unique_ptr<Dialogs> implementation) {
    std::lock_guard guard(g_lock);
    // The previous service is destroyed here.
    g_dialogs = std::move(implementation);
}

std::unique_ptr<Dialogs> makeScreenDialogs() {
    return std::make_unique<ScreenDialogs>();
}

}  // namespace qivo::platform
