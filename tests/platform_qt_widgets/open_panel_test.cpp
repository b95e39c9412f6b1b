#include "platform/qt/open_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo::platform;

// The real dialog, driven as a user would: two folders selected in its list, then accepted.
TEST(OpenPanel, FolderChooserTakesSeveralFoldersOnlyWhenAskedTo) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qivo-tests";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    qivo::test::TempFolder place;
    const fs::path folder = fs::canonical(place.path());
    fs::create_directories(folder / "alpha");
    fs::create_directories(folder / "beta");
    qivo::test::writeFile(folder / "notes.txt", "not a folder");

    for (const bool multiple : {true, false}) {
        OpenPanelRequest request;
        request.chooseFiles = false;
        request.chooseFolders = true;
        request.multiple = multiple;
        request.message = "Choose folders";
        const auto dialog = makeOpenPanel(request);
        dialog->setDirectory(QString::fromStdString(folder.native()));
        dialog->show();
        auto* list = dialog->findChild<QListView*>("listView");
        ASSERT_NE(list, nullptr);
        // The folder is read in the background; only its two folders are shown.
        QElapsedTimer timer;
        timer.start();
        while (list->model()->rowCount(list->rootIndex()) < 2 && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(list->model()->rowCount(list->rootIndex()), 2);

        // A click on the first, a Ctrl+click on the second, as a user adds to a selection.
        for (int row = 0; row < 2; ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0, list->rootIndex()));
            QTest::mouseClick(list->viewport(), Qt::LeftButton,
                              row == 0 ? Qt::NoModifier : Qt::ControlModifier, rect.center());
        }
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        buttons->button(QDialogButtonBox::Open)->click();
        ASSERT_EQ(dialog->result(), QDialog::Accepted) << multiple;
        auto chosen = chosenLocations(*dialog, request);
        std::sort(chosen.begin(), chosen.end());
        if (multiple) {
            EXPECT_EQ(chosen, (std::vector<std::string>{(folder / "alpha").native(),
                                                        (folder / "beta").native()}));
        } else {
            EXPECT_EQ(chosen.size(), 1u);
        }
    }
}

namespace {

// The open panel the on-screen dialogs show, once it is up.
QFileDialog* shownPanel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

}  // namespace

// The on-screen panel returns at once, with no event loop of its own; the answer comes later,
// once, from the panel's own buttons: the chosen file when accepted, nothing when cancelled.
TEST(OpenPanel, AnswersLaterWithoutAnEventLoopOfItsOwn) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qivo-tests";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    qivo::test::TempFolder place;
    const fs::path folder = fs::canonical(place.path());
    qivo::test::writeFile(folder / "notes.txt", "text");
    QWindow window;  // the program's window, which the panel is modal to
    window.resize(100, 100);
    window.show();
    const auto dialogs = makeScreenDialogs();

    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        std::vector<PanelAnswer> answers;
        OpenPanelRequest request;
        request.multiple = true;
        request.message = "Choose files";
        dialogs->openPanel(request, [&](PanelAnswer answer) { answers.push_back(answer); });
        EXPECT_TRUE(answers.empty()) << "answered before the user did anything";
        QFileDialog* panel = shownPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowTitle(), "Choose files");
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        ASSERT_NE(panel->windowHandle(), nullptr);
        EXPECT_EQ(panel->windowHandle()->transientParent(), &window);
        if (accept) {
            panel->setDirectory(QString::fromStdString(folder.native()));
            panel->selectFile(QString::fromStdString((folder / "notes.txt").native()));
            panel->findChild<QDialogButtonBox*>("buttonBox")
                ->button(QDialogButtonBox::Open)
                ->click();
        } else {
            panel->findChild<QDialogButtonBox*>("buttonBox")
                ->button(QDialogButtonBox::Cancel)
                ->click();
        }
        ASSERT_EQ(answers.size(), 1u);
        if (accept) {
            EXPECT_EQ(answers[0],
                      PanelAnswer(std::vector<std::string>{(folder / "notes.txt").native()}));
        } else {
            EXPECT_EQ(answers[0], std::nullopt);
        }
        // The panel goes away by itself.
        QElapsedTimer timer;
        timer.start();
        while (shownPanel() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(shownPanel(), nullptr);
    }
}
