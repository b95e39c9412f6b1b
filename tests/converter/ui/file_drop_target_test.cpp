#include "converter/ui/file_drop_target.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMimeData>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QUrl>

#include "tests/converter/engine/image_fixtures.h"
#include "tests/support/qt_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

using namespace qivo;

TEST(DroppedFiles, DecodesLocalFilesAndLeavesTheRestOut) {
    struct Case {
        const char* uriList;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"file:///tmp/two%20words.png\r\n", {"/tmp/two words.png"}},
        {"file:///tmp/caf%C3%A9%20%E2%80%94%20%E5%86%99%E7%9C%9F.heic\r\n",
         {"/tmp/café — 写真.heic"}},
        // A name that is not UTF-8 keeps its bytes.
        {"file:///tmp/latin%E9.txt\r\n", {"/tmp/latin\xE9.txt"}},
        {"file:///tmp/100%25.png\r\n", {"/tmp/100%.png"}},
        {"file://localhost/tmp/a.png\r\n", {"/tmp/a.png"}},
        {"https://example.com/a.png\r\nfile://elsewhere/tmp/a.png\r\nmailto:x@y\r\n", {}},
        {"# a comment\r\nfile:///b\r\nfile:///a\r\n", {"/b", "/a"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        QMimeData data;
        data.setData("text/uri-list", c.uriList);
        std::vector<std::string> got;
        for (const auto& file : droppedFiles(data))
            got.push_back(file.native());
        EXPECT_EQ(got, c.files) << c.uriList;
    }
}

TEST(DroppedFiles, ReadsWhatSetUrlsWrites) {
    const std::string names[] = {"/tmp/with space.png", "/tmp/ünïcødé.png", "/tmp/#hash?.png"};
    QList<QUrl> urls;
    for (const auto& name : names)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(name)));
    QMimeData data;
    data.setUrls(urls);
    const auto files = droppedFiles(data);
    ASSERT_EQ(files.size(), 3u);
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(files[i].native(), names[i]);
}

namespace {

// Drags `urls` over the middle of `window` and drops them with the source's `actions`;
// answers the action the drop landed with (IgnoreAction when refused).
Qt::DropAction dropOn(QQuickWindow& window, const QList<QUrl>& urls, Qt::DropActions actions) {
    const QPoint at(window.width() / 2, window.height() / 2);
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// A shown window whose whole content is a drop target for `model`.
struct DropStage {
    explicit DropStage(ConverterModel& model) : target(window.contentItem()) {
        window.resize(200, 200);
        window.show();
        target.setSize(QSizeF(200, 200));
        target.setModel(&model);
    }
    QQuickWindow window;
    FileDropTarget target;
};

}  // namespace

// The files are only read: a drop never lands as a move, which would let the source delete them.
TEST(FileDropTarget, LandsAsACopyAndNeverAsAMove) {
    test::installScriptedDialogs();
    test::TempFolder place;
    test::writePng(test::filled(8, 8, test::red), place / "photo.png");
    const QList<QUrl> urls{
        QUrl::fromLocalFile(QString::fromStdString((place / "photo.png").native()))};
    ConverterModel model;
    model.select(ConvertGroup::images);
    DropStage stage(model);
    QQuickWindow& window = stage.window;

    EXPECT_EQ(dropOn(window, urls, Qt::MoveAction), Qt::IgnoreAction);
    EXPECT_TRUE(model.files().empty());

    EXPECT_EQ(dropOn(window, urls, Qt::MoveAction | Qt::LinkAction), Qt::LinkAction);
    EXPECT_EQ(dropOn(window, urls, Qt::CopyAction | Qt::MoveAction), Qt::CopyAction);
    EXPECT_EQ(model.files().size(), 1u);
}

// A drop is one action: on unsaved results it asks once, and once the answer lets the results
// go, every dropped file is added in the drop's order. While the model asks, or while the
// screen has a sheet open, drops are refused.
TEST(FileDropTarget, ADropIsOneActionAndWaitsForNoQuestion) {
    test::installScriptedDialogs();
    test::TempFolder place;
    QList<QUrl> urls;
    for (const char* name : {"c.png", "a.png", "b.png", "first.png"}) {
        test::writePng(test::filled(8, 8, test::red), place / name);
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString((place / name).native())));
    }
    const QList<QUrl> three = urls.mid(0, 3);
    ConverterModel model;
    model.select(ConvertGroup::images);
    model.add({place / "first.png"});
    model.convert();
    ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); }));
    ASSERT_TRUE(model.hasUnsaved());
    DropStage stage(model);
    QQuickWindow& window = stage.window;
    QSignalSpy asked(&model, &ConverterModel::questionChanged);

    EXPECT_EQ(dropOn(window, three, Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(asked.count(), 1);
    ASSERT_TRUE(model.asking());
    EXPECT_EQ(dropOn(window, three, Qt::CopyAction), Qt::IgnoreAction) << "while asking";
    EXPECT_EQ(asked.count(), 1);
    model.answer(1);  // Discard previews
    std::vector<std::string> names;
    for (const auto& row : model.files())
        names.push_back(row.url.filename());
    EXPECT_EQ(names, (std::vector<std::string>{"first.png", "c.png", "a.png", "b.png"}));

    stage.target.setBlocked(true);  // a sheet is open
    model.clear();
    EXPECT_EQ(dropOn(window, three, Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_TRUE(model.files().empty());
    stage.target.setBlocked(false);
    EXPECT_EQ(dropOn(window, three, Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(model.files().size(), 3u);
}
