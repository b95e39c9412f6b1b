/*
 * Checks the findings list that a cleaner model fills. The fixture points HOME at a temporary
 * folder holding eight aged trees and scans it through fixed services. expectConsistent then works
 * out afresh, from the list's own findings, which rows should show, in what order and with what
 * sums, and compares that with what the list reports. Signal spies check that scanning, filtering,
 * sorting, selecting and trashing move rows by insertions, removals, layout changes and data
 * changes, never by a model reset. Two stand-alone tests append batches of findings straight to a
 * list and check how paths are shortened against a home folder.
 */
#include "cleaner/ui/findings_list.h"

#include "cleaner/ui/cleaner_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThreadPool>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/helpers.h"
#include "platform/preferences.h"
#include "tests/support/qt_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;

namespace {

class FindingsListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old HOME is kept so TearDown can put it back; setenv with overwrite 1 then replaces
        // it for everything the model reads.
        m_savedHome = std::getenv("HOME");
        setenv("HOME", home.path().c_str(), 1);
        fs::create_directories(home / "Library/Containers");
        // Removes any stored projectFolders preference, so a value left from another run cannot
        // change what the scan finds.
        platform::removeKey("projectFolders");
        // Four categories, equal sizes to exercise the path tie-break, one caution category,
        // a blocked finding alone in its category, and a sandboxed app's cache.
        for (const auto& [relative, blocks] :
             std::vector<std::pair<std::string, int>>{{"Library/Caches/alpha", 3},
                                                      {"Library/Caches/beta", 1},
                                                      {"Library/Caches/gamma", 3},
                                                      {"Library/Caches/delta", 7},
                                                      {".cache/tool", 2},
                                                      {".cache/zeta", 5},
                                                      {"Library/Logs/org.example.busy", 4},
                                                      {".var/app/org.example.Viewer/cache", 6}}) {
            // Each file is blocks × 4096 bytes; for example, alpha and gamma both get 3 × 4096 =
            // 12288 bytes, so only the path can order them.
            test::writeFile(home / relative / "data.bin",
                            std::string(static_cast<size_t>(blocks) * 4096, 'c'));
            // Ages each tree by 2 × 86400 = 172800 seconds, that is, two days.
            test::ageTree(home / relative, 2 * 86400);
        }
    }
    void TearDown() override {
        // Lets pooled work started by a scan or trash finish, and the event loop run briefly,
        // before HOME is restored.
        QThreadPool::globalInstance()->waitForDone();
        test::spin(20);
        setenv("HOME", m_savedHome.c_str(), 1);
    }

    // The second service names org.example.busy, which matches the Library/Logs/org.example.busy
    // tree; the tests then see that finding as the blocked one alone in Logs. The other two
    // services report nothing and false.
    static CleanerModel::Services services() {
        return {[] { return std::set<std::string>{}; },
                [] { return std::set<std::string>{"org.example.busy"}; },
                [](const std::string&) { return false; }};
    }

    // On failure, the ASSERT ends only this helper; the calling test goes on.
    static void scanToEnd(CleanerModel& model) {
        model.scan();
        ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); })) << "scan did not end";
    }

    test::TempFolder home;

private:
    std::string m_savedHome;
};

// Reads ids through data() with IdRole, so it sees the rows as a view would rather than the list's
// internal vector.
std::vector<std::string> rowIds(const FindingsList& list) {
    std::vector<std::string> ids;
    for (int row = 0; row < list.rowCount(); ++row)
        ids.push_back(list.data(list.index(row), FindingsList::IdRole).toString().toStdString());
    return ids;
}

std::vector<std::string> ids(const std::vector<Finding>& findings) {
    std::vector<std::string> result;
    for (const auto& finding : findings)
        result.push_back(finding.id().text());
    return result;
}

// NFC normalisation to UTF-32 makes a decomposed and a precomposed accented letter compare equal,
// both for categories and for path tie-breaks.
std::u32string composed(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdU32String();
}

// The list's rows and values agree with the rules worked out afresh from its findings,
// selection, filter and order: what its step-by-step bookkeeping must never drift from.
void expectConsistent(const FindingsList& list) {
    // A finding is visible when the filter is empty or when its composed category equals the
    // composed filter exactly.
    std::vector<Finding> visible;
    for (const auto& finding : list.findings()) {
        if (list.filter().isEmpty() ||
            composed(finding.category()) ==
                list.filter().normalized(QString::NormalizationForm_C).toStdU32String())
            visible.push_back(finding);
    }
    const bool smallest = list.smallestFirst();
    // Larger sizes come first unless smallestFirst is set; equal sizes fall back to the composed
    // path in ascending order. stable_sort keeps findings with the same size and path in their
    // findings() order, which matters in the batch test.
    std::stable_sort(visible.begin(), visible.end(), [&](const Finding& a, const Finding& b) {
        if (a.size() != b.size())
            return smallest ? a.size() < b.size() : a.size() > b.size();
        return composed(a.url().native()) < composed(b.url().native());
    });
    // The model's rows, visible() and count() must all match the recomputed order.
    EXPECT_EQ(rowIds(list), ids(visible));
    EXPECT_EQ(ids(list.visible()), ids(visible));
    EXPECT_EQ(list.count(), static_cast<int>(visible.size()));
    // findingCount covers every finding, hidden ones included.
    EXPECT_EQ(list.findingCount(), static_cast<int>(list.findings().size()));

    // Eligible means visible and not blocked. A filter that shows only blocked findings therefore
    // gives selectable false and allSelected false.
    std::vector<Finding> eligible;
    for (const auto& finding : visible) {
        if (!finding.blocked())
            eligible.push_back(finding);
    }
    // Counts the finding's id in the selected set. That set may also hold ids of no finding; those
    // raise selectedCount but add no bytes.
    const auto selected = [&](const Finding& f) { return list.selected().count(f.id().text()); };
    EXPECT_EQ(ids(list.eligible()), ids(eligible));
    EXPECT_EQ(list.selectable(), !eligible.empty());
    EXPECT_EQ(list.allSelected(),
              !eligible.empty() && std::all_of(eligible.begin(), eligible.end(), selected));

    // Total, selected bytes and caution count run over all findings, not just the visible ones, so
    // selections hidden by the filter still show in the footer.
    qint64 total = 0, bytes = 0;
    int caution = 0;
    std::set<std::u32string> categories;
    for (const auto& finding : list.findings()) {
        total += finding.size();
        categories.insert(composed(finding.category()));
        if (selected(finding)) {
            bytes += finding.size();
            caution += finding.caution() ? 1 : 0;
        }
    }
    EXPECT_EQ(list.total(), total);
    // "All findings" comes first, then each distinct composed category once, in std::set order.
    QStringList names{"All findings"};
    for (const auto& category : categories)
        names.push_back(QString::fromStdU32String(category));
    EXPECT_EQ(list.categories(), names);
    EXPECT_EQ(list.selectedCount(), static_cast<int>(list.selected().size()));
    EXPECT_EQ(list.selectedBytesText(), QString::fromStdString(qivo::bytes(bytes)));
    EXPECT_EQ(list.cautionSelected(), caution);
    for (int row = 0; row < list.rowCount(); ++row) {
        EXPECT_EQ(list.data(list.index(row), FindingsList::SelectedRole).toBool(),
                  selected(*list.at(row)) > 0);
    }
}

// Rows told inserted by the signals a spy caught, added up.
int insertedRows(const QSignalSpy& spy) {
    // rowsInserted carries (parent, first, last) with last inclusive, so first 3 and last 5 add
    // three rows.
    int rows = 0;
    for (const auto& arguments : spy)
        rows += arguments.at(2).toInt() - arguments.at(1).toInt() + 1;
    return rows;
}

// Records the five structural and data signals from construction on; clear() empties all of them
// between phases.
struct Spies {
    explicit Spies(FindingsList& list)
        : inserted(&list, &QAbstractItemModel::rowsInserted),
          removed(&list, &QAbstractItemModel::rowsRemoved),
          reset(&list, &QAbstractItemModel::modelReset),
          layout(&list, &QAbstractItemModel::layoutChanged),
          changed(&list, &QAbstractItemModel::dataChanged) {}
    void clear() {
        for (auto* spy : {&inserted, &removed, &reset, &layout, &changed})
            spy->clear();
    }
    QSignalSpy inserted, removed, reset, layout, changed;
};

}  // namespace

TEST_F(FindingsListTest, StreamsOneRowPerFindingAndKeepsRowsThroughTheReport) {
    CleanerModel model(services());
    FindingsList& list = *model.list();
    // Fatal mode aborts at once on any breach of the item model contract during the steps below.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Spies spies(list);
    int checks = 0;
    // Runs the full consistency check on every findingsChanged, both the streamed batches and the
    // final report.
    QObject::connect(&model, &CleanerModel::findingsChanged, [&] {
        expectConsistent(list);
        ++checks;
    });

    scanToEnd(model);
    ASSERT_EQ(model.findings().size(), 8u);
    expectConsistent(list);
    EXPECT_GE(checks, 2) << "streamed findings and the report were checked";
    // Eight trees give eight findings, and each one arrives by insertion.
    EXPECT_EQ(insertedRows(spies.inserted), 8) << "each streamed finding inserted as a row";
    EXPECT_EQ(spies.removed.size(), 0) << "the sorted report keeps every row";
    EXPECT_EQ(spies.reset.size(), 0);

    // A second scan starts from an empty list: one removal, then the new findings stream in.
    spies.clear();
    scanToEnd(model);
    expectConsistent(list);
    EXPECT_EQ(spies.removed.size(), 1);
    EXPECT_EQ(insertedRows(spies.inserted), 8);

    // Rows show a finding's name: a sandboxed app's cache goes by its app.
    QStringList names;
    for (int row = 0; row < list.rowCount(); ++row)
        names.push_back(list.data(list.index(row), FindingsList::NameRole).toString());
    EXPECT_TRUE(names.contains("org.example.Viewer")) << names.join(",").toStdString();
    EXPECT_FALSE(names.contains("cache"));
    EXPECT_EQ(spies.reset.size(), 0);
}

// The spies start after the scan, so only the changes below are counted.
TEST_F(FindingsListTest, FilterSortAndSelectionChangeOnlyWhatMoves) {
    CleanerModel model(services());
    scanToEnd(model);
    FindingsList& list = *model.list();
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Spies spies(list);

    model.setCategory("App caches");
    expectConsistent(list);
    // The four Library/Caches trees are left; rows leave only by removal.
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(spies.inserted.size(), 0);
    EXPECT_GE(spies.removed.size(), 1);
    EXPECT_EQ(spies.reset.size(), 0);

    spies.clear();
    // Flipping every visible check box comes as a single dataChanged that names only SelectedRole.
    model.selectAll(true);
    expectConsistent(list);
    EXPECT_TRUE(list.allSelected());
    EXPECT_EQ(spies.changed.size(), 1) << "one run of flipped check boxes";
    EXPECT_EQ(spies.changed.front().at(2).value<QList<int>>(),
              QList<int>{FindingsList::SelectedRole});

    spies.clear();
    // Reversing the order is a pure layout change: no row is inserted, removed or reset.
    model.setSmallestFirst(true);
    expectConsistent(list);
    EXPECT_EQ(spies.layout.size(), 1);
    EXPECT_EQ(spies.inserted.size() + spies.removed.size() + spies.reset.size(), 0);

    // Selections outside the filter count in the footer but not in "Select all".
    model.setCategory("");
    expectConsistent(list);
    EXPECT_FALSE(list.allSelected());
    // The four App caches selections stay after the filter is cleared, but the other findings are
    // unselected, so allSelected is false.
    EXPECT_EQ(list.selectedCount(), 4);
    model.setCategory("Logs");  // only the blocked finding
    expectConsistent(list);
    EXPECT_FALSE(list.selectable());
    EXPECT_FALSE(list.allSelected());
    EXPECT_TRUE(list.data(list.index(0), FindingsList::BlockedRole).toBool());

    spies.clear();
    // The only shown row is the blocked, unselected one, so clearing the hidden selections changes
    // no shown row.
    model.clearSelection();  // also the selections the filter hides
    expectConsistent(list);
    EXPECT_EQ(list.selectedCount(), 0);
    EXPECT_EQ(spies.changed.size(), 0) << "no shown row changed";

    model.setCategory("");
    // Selects whatever finding is in row 2 after the filter is cleared, by its id.
    model.setSelected(list.data(list.index(2), FindingsList::IdRole).toString(), true);
    expectConsistent(list);
    EXPECT_EQ(spies.reset.size(), 0);
}

TEST_F(FindingsListTest, MovedFindingsLeaveTheirRowsAndFailedOnesStay) {
    CleanerModel model(services());
    scanToEnd(model);
    FindingsList& list = *model.list();
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Selects before the spies start, so the selection's dataChanged is not counted.
    model.selectAll(true);
    // One item changes after the scan and must stay.
    test::writeFile(home / "Library/Caches/gamma/new.bin", "changed");
    Spies spies(list);

    model.trash();
    ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); }));
    expectConsistent(list);
    // Gamma fails and stays, the blocked Logs finding was never eligible, and the rest leave by
    // removal.
    EXPECT_EQ(list.count(), 2) << "the failed item and the blocked one stay";
    EXPECT_EQ(spies.reset.size(), 0);
    EXPECT_EQ(spies.inserted.size(), 0);
    EXPECT_GE(spies.removed.size(), 1);
}

// Streamed batches land among the rows already there: after every batch the rows are the sorted
// order and the sums are those of all findings, whatever the filter, order and selection.
TEST(FindingsListBatches, MergeIntoTheSortedRows) {
    // Three sizes, so most findings tie on size and many on path (same path, new id).
    std::vector<Finding> findings;
    // Path item(i×37 mod 41) repeats across the 90 findings, and sizes cycle through 4096, 8192
    // and 12288. For example, i = 1 gives item37 at 4096 × (1 + 7 mod 3) = 8192 bytes, and i = 0,
    // 3, 6 … fall in Logs.
    for (int i = 0; i < 90; ++i) {
        const std::string category = i % 3 == 0 ? "Logs" : "App caches";
        findings.emplace_back("/srv/cache/item" + std::to_string((i * 37) % 41), category, "reason",
                              i % 5 == 0, 4096 * (1 + (i * 7) % 3), "", 0.0,
                              static_cast<std::uint64_t>(i), i % 11 == 0);
    }
    // This makes 91 entries, yet findingCount must stay 90.
    findings.push_back(findings[4]);  // the same finding again counts once
    struct Case {
        const char* filter;
        bool smallestFirst;
    };
    for (const Case& c : {Case{"", false}, Case{"App caches", false}, Case{"Logs", true}}) {
        SCOPED_TRACE(std::string(c.filter) + (c.smallestFirst ? " smallest first" : ""));
        FindingsList list;
        QAbstractItemModelTester tester(&list,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        list.setFilter(c.filter);
        list.setSmallestFirst(c.smallestFirst);
        // The selection is set before any finding exists and includes an id, "gone", that never
        // appears.
        list.setSelected(
            {findings[2].id().text(), findings[3].id().text(), findings[33].id().text(), "gone"});
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        size_t from = 0;
        // The batch sizes add up to 1 + 7 + 1 + 20 + 40 + 22 = 91, the full vector; min clips the
        // last batch should it overrun.
        for (const size_t size : {1, 7, 1, 20, 40, 22}) {
            const size_t to = std::min(findings.size(), from + size);
            list.append({findings.begin() + static_cast<std::ptrdiff_t>(from),
                         findings.begin() + static_cast<std::ptrdiff_t>(to)});
            expectConsistent(list);
            from = to;
        }
        ASSERT_EQ(from, findings.size());
        EXPECT_EQ(list.findingCount(), 90);
        // Every visible row arrived through rowsInserted; none came by a reset.
        EXPECT_EQ(insertedRows(inserted), list.count());
    }
}

TEST(FindingsListShortening, ShowsAWholeLeadingHomeFolderAsTilde) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    for (const Case& c : {
             Case{"/home/al/.cache/x", "/home/al", "~/.cache/x"},
             Case{"/home/al", "/home/al", "~"},
             Case{"/home/al/x", "/home/al/", "~/x"},
             Case{"/home/alex/.cache/x", "/home/al", "/home/alex/.cache/x"},
             Case{"/tmp/home/al/x", "/home/al", "/tmp/home/al/x"},
             Case{"/srv/x", "/", "/srv/x"},
         }) {
        // Home is replaced only when it matches whole folders. A trailing slash on home is
        // ignored, /home/alex does not match /home/al, a match that is not at the start is kept as
        // is, and a home of "/" shortens nothing.
        EXPECT_EQ(FindingsList::shortened(c.path, c.home), QString(c.shown)) << c.path;
    }
}
