#include "platform/qt/open_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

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
