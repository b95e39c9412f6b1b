/*
 * Checks that FileRowsModel, a Qt item model over a ConverterModel's file list, turns each edit of
 * that list into the narrowest row signal. An add becomes rowsInserted, a reorder becomes
 * rowsMoved, and a remove or clear becomes rowsRemoved, with no reset or layout change. A
 * conversion run becomes single-row dataChanged signals. The fixture owns a ConverterModel and a
 * FileRowsModel bound to it at construction, with a QAbstractItemModelTester watching every
 * signal. Each test edits the ConverterModel, then compares the rows with model.files() role by
 * role. The last test binds a source only after construction and then unbinds it.
 */
#include "converter/ui/file_rows_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThreadPool>

#include "tests/converter/engine/image_fixtures.h"
#include "tests/support/qt_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;

namespace {

class FileRowsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialogs = &test::installScriptedDialogs();
        // The images group is chosen before any test adds its PNG files.
        model.select(ConvertGroup::images);
        // Checks after every signal that what the rows announce is consistent.
        tester = std::make_unique<QAbstractItemModelTester>(
            &rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Waits for runs a test started on the global pool to end before the folder and model go, then
    // spins so their queued events are delivered.
    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        test::spin(10);
    }

    // Writes a 16×12 red PNG under the test's folder, replacing any file of that name, and returns
    // its path.
    fs::path picture(const std::string& name) {
        const fs::path path = place / name;
        test::writePng(test::filled(16, 12, test::red), path);
        return path;
    }

    // The rows as the views see them must be the model's rows, field by field.
    void expectSameAsModel() {
        const auto& files = model.files();
        ASSERT_EQ(rows.rowCount(), static_cast<int>(files.size()));
        // count() is the row count the views bind to, so it must agree with rowCount().
        ASSERT_EQ(rows.count(), rows.rowCount());
        for (int i = 0; i < rows.rowCount(); ++i) {
            const auto& file = files[static_cast<size_t>(i)];
            const QModelIndex at = rows.index(i);
            EXPECT_EQ(at.data(FileRowsModel::FileIdRole).toString().toStdString(),
                      file.id.upperText());
            EXPECT_EQ(at.data(FileRowsModel::PathRole).toString().toStdString(), file.url);
            EXPECT_EQ(at.data(FileRowsModel::NameRole).toString().toStdString(),
                      file.url.filename());
            EXPECT_EQ(at.data(FileRowsModel::StatusRole).toString(), rowStatusText(file.state));
            // Outputs are compared by number only, not by their paths.
            EXPECT_EQ(at.data(FileRowsModel::OutputsRole).toStringList().size(),
                      static_cast<qsizetype>(file.outputs.size()));
            EXPECT_EQ(at.data(FileRowsModel::HasOutputsRole).toBool(), !file.outputs.empty());
            EXPECT_EQ(at.data(FileRowsModel::SavedRole).toBool(), file.saved());
        }
    }

    // Members are destroyed in reverse order: the tester goes first, then the rows before the
    // model they read, and the folder last.
    test::TempFolder place;
    test::ScriptedDialogs* dialogs = nullptr;
    ConverterModel model;
    FileRowsModel rows{&model};
    std::unique_ptr<QAbstractItemModelTester> tester;
};

}  // namespace

TEST_F(FileRowsModelTest, EditsOfTheListBecomeInsertsMovesAndRemovals) {
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&rows, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserts(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy moves(&rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy removals(&rows, &QAbstractItemModel::rowsRemoved);

    model.add({picture("a.png"), picture("b.png"), picture("c.png")});
    ASSERT_EQ(inserts.size(), 1);
    // rowsInserted carries parent, first and last: three files added in one call give one signal
    // covering rows 0 to 2.
    EXPECT_EQ(inserts[0][1].toInt(), 0);
    EXPECT_EQ(inserts[0][2].toInt(), 2);
    model.add({picture("d.png")});
    ASSERT_EQ(inserts.size(), 2);
    // The fourth file is appended, so its insert starts at row 3.
    EXPECT_EQ(inserts[1][1].toInt(), 3);
    expectSameAsModel();

    // A row that a view holds on to keeps pointing at the same file through every edit.
    const QPersistentModelIndex c = rows.index(2);
    model.reorder(0, 2);  // c a b d → (c, b, a, d)
    // One reorder may be announced as more than one move, so only at least one is required.
    EXPECT_GE(moves.size(), 1);
    EXPECT_EQ(c.row(), 0);
    expectSameAsModel();
    model.reorder(2, 3);
    expectSameAsModel();
    // Four rows minus this one leaves three, and the persistent index must not shift because a row
    // after it went.
    model.remove(1);
    ASSERT_EQ(removals.size(), 1);
    EXPECT_EQ(removals[0][1].toInt(), 1);
    EXPECT_EQ(removals[0][2].toInt(), 1);
    EXPECT_EQ(c.row(), 0);
    EXPECT_EQ(c.data(FileRowsModel::NameRole).toString(), "c.png");
    expectSameAsModel();

    model.clear();
    // The three remaining rows go in one removal spanning rows 0 to 2.
    ASSERT_EQ(removals.size(), 2);
    EXPECT_EQ(removals[1][1].toInt(), 0);
    EXPECT_EQ(removals[1][2].toInt(), 2);
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(layouts.size(), 0);
}

TEST_F(FileRowsModelTest, ARunChangesOneRowAtATime) {
    model.add({picture("a.png"), picture("b.png"), picture("c.png")});
    // The fourth row is not a picture, so its conversion fails while the other three succeed.
    test::writeFile(place / "broken.png", "not a picture");
    model.add({place / "broken.png"});
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moves(&rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);

    model.convert();
    ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); }));
    expectSameAsModel();
    ASSERT_FALSE(changes.isEmpty());
    // Each change must cover a single row with named roles, and a run never changes a row's path.
    for (const auto& change : changes) {
        const auto first = change[0].value<QModelIndex>();
        const auto last = change[1].value<QModelIndex>();
        EXPECT_EQ(first.row(), last.row()) << "only one row at a time";
        const auto roles = change[2].value<QList<int>>();
        EXPECT_FALSE(roles.isEmpty());
        EXPECT_FALSE(roles.contains(FileRowsModel::PathRole));
    }
    EXPECT_TRUE(inserts.isEmpty() && removals.isEmpty() && moves.isEmpty() && resets.isEmpty());
    EXPECT_TRUE(rows.index(0).data(FileRowsModel::HasOutputsRole).toBool());
    // Row 3 is broken.png, which produced no outputs.
    EXPECT_FALSE(rows.index(3).data(FileRowsModel::HasOutputsRole).toBool());

    // Saving one row changes that row only.
    changes.clear();
    const fs::path exports = place / "Exports";
    fs::create_directories(exports);
    // Queues the folder that the scripted save panel answers with, so save() does not wait on a
    // real dialog.
    dialogs->panelAnswers.push_back(std::vector<std::string>{exports.native()});
    model.save({model.files()[1].id.upperText()});
    ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); }));
    // Saving row 1 must touch exactly that row, once.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
    EXPECT_TRUE(rows.index(1).data(FileRowsModel::SavedRole).toBool());
    expectSameAsModel();
}

TEST_F(FileRowsModelTest, FollowsTheModelItIsGivenLater) {
    model.add({picture("a.png"), picture("b.png")});
    FileRowsModel later;
    EXPECT_EQ(later.count(), 0);
    QSignalSpy counted(&later, &FileRowsModel::countChanged);
    // Binding a source with two rows emits countChanged once.
    later.setSource(&model);
    EXPECT_EQ(later.count(), 2);
    EXPECT_EQ(counted.size(), 1);
    later.setSource(nullptr);
    EXPECT_EQ(later.count(), 0);
    // After unbinding, adds to the old model no longer reach these rows.
    model.add({picture("c.png")});
    EXPECT_EQ(later.count(), 0) << "no longer follows the model";
}
