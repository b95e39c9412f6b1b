// The open panel as a Linux user expects it: it starts in the home folder and then where the
// last one ended; it offers the group's kinds of file first and then all files; the chooser of
// several folders says inside the dialog what to choose.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "platform/qt/open_panel.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo::platform;

TEST(OpenPanel, StartsAtHomeThenWhereTheLastEndedAndOffersTheKindsOfFile) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qivo-tests";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    qivo::test::TempFolder place;
    const QString elsewhere = QString::fromStdString(fs::canonical(place.path()).native());

    OpenPanelRequest files;
    files.multiple = true;
    files.filters = {{"Images", {"*.png", "*.jpg", "*.heic"}}};
    const auto first = makeOpenPanel(files);
    EXPECT_EQ(QDir(first->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    EXPECT_EQ(first->nameFilters(), (QStringList{"Images (*.png *.jpg *.heic)", "All files (*)"}));
    EXPECT_EQ(first->selectedNameFilter(), "Images (*.png *.jpg *.heic)");

    first->setDirectory(elsewhere);
    rememberPanelFolder(*first);
    OpenPanelRequest folders;
    folders.chooseFiles = false;
    folders.chooseFolders = true;
    folders.multiple = true;
    folders.message = "Choose development folders to scan for recognized rebuildable caches.";
    const auto next = makeOpenPanel(folders);
    EXPECT_EQ(next->directory().absolutePath(), elsewhere);
    // Its guidance stands in the dialog, whole, not only in the window's title.
    next->show();
    auto* guidance = next->findChild<QLabel*>("guidance");
    ASSERT_NE(guidance, nullptr);
    EXPECT_EQ(guidance->text(), QString::fromStdString(folders.message));
    EXPECT_TRUE(guidance->isVisible());
    EXPECT_TRUE(guidance->wordWrap());

    // A panel without kinds of file offers all files alone.
    EXPECT_EQ(panelFilters(OpenPanelRequest{}), QStringList{"All files (*)"});
}
