#include "platform/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <mutex>

namespace qivo::platform {
namespace {

class NoDialogs final : public Dialogs {
public:
    int alert(const AlertRequest&) override { return firstButton; }
    std::optional<std::vector<std::string>> openPanel(const OpenPanelRequest&) override {
        return std::nullopt;
    }
};

class ScreenDialogs final : public Dialogs {
public:
    int alert(const AlertRequest& request) override {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(QString::fromStdString(request.title));
        box.setInformativeText(QString::fromStdString(request.text));
        std::vector<QAbstractButton*> buttons;
        for (size_t i = 0; i < request.buttons.size(); ++i) {
            // The last of three buttons is the cancel answer, as on every desktop.
            const auto role = (request.buttons.size() == 3 && i == 2) ? QMessageBox::RejectRole
                                                                      : QMessageBox::AcceptRole;
            buttons.push_back(box.addButton(QString::fromStdString(request.buttons[i]), role));
        }
        if (buttons.empty())
            box.setStandardButtons(QMessageBox::Ok);
        if (!buttons.empty())
            box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
        box.exec();
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (box.clickedButton() == buttons[i])
                return firstButton + static_cast<int>(i);
        }
        return buttons.empty() ? firstButton : firstButton + static_cast<int>(buttons.size());
    }

    std::optional<std::vector<std::string>> openPanel(const OpenPanelRequest& request) override {
        QFileDialog dialog;
        dialog.setWindowTitle(QString::fromStdString(request.message));
        if (request.chooseFolders && !request.chooseFiles) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles
                                                : QFileDialog::ExistingFile);
        }
        dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
        if (!request.prompt.empty()) {
            dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
        }
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        std::vector<std::string> chosen;
        const QStringList files = dialog.selectedFiles();
        for (const QString& file : files) {
            chosen.push_back(file.toStdString());
            if (!request.multiple)
                break;
        }
        return chosen;
    }
};

std::mutex g_lock;
std::unique_ptr<Dialogs> g_dialogs;

}  // namespace

Dialogs& dialogs() {
    std::lock_guard guard(g_lock);
    if (!g_dialogs)
        g_dialogs = std::make_unique<NoDialogs>();
    return *g_dialogs;
}

void installDialogs(std::unique_ptr<Dialogs> implementation) {
    std::lock_guard guard(g_lock);
    g_dialogs = std::move(implementation);
}

std::unique_ptr<Dialogs> makeScreenDialogs() {
    return std::make_unique<ScreenDialogs>();
}

}  // namespace qivo::platform
