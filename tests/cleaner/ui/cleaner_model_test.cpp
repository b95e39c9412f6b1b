/*
 * Drives CleanerModel through scans, filtering, sorting, selection, the choice of project folders
 * and moves to Trash, against a throwaway home. Before each test the fixture points HOME at a
 * temporary folder, clears the stored project folders and installs scripted dialogs. The model's
 * outside queries come from Services lambdas the test supplies. Scans and moves run on the global
 * thread pool and post back, so tests wait until busy() turns false, and a Gate lets a test park a
 * worker mid-scan to check stopping and stale posts.
 */
#include "cleaner/ui/cleaner_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSignalSpy>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/helpers.h"
#include "platform/preferences.h"
#include "tests/support/qt_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::TempFolder;

namespace {

// Two days in seconds, well past the 24-hour age the completion message names.
constexpr double twoDays = 2 * 86400;

// A gate a worker waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    // Counts workers that reached pass, so the test can tell one is parked before it acts.
    int waiting = 0;

    // Registers as waiting before blocking, then sleeps until release; nothing closes the gate
    // again, so every later pass goes straight through.
    void pass() {
        std::unique_lock guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
    }
    void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    bool hasWaiter() {
        std::lock_guard guard(lock);
        return waiting > 0;
    }
};

// Opens a gate when the test ends, also when an assertion ends it early, so that a worker
// waiting there can finish and the test fails instead of hanging.
struct OpenOnExit {
    std::shared_ptr<Gate> gate;
    // Releasing an already open gate only sets open again, so a test that released it itself is
    // unaffected.
    ~OpenOnExit() { gate->release(); }
};

class CleanerModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedHome = std::getenv("HOME");
        // HOME is redirected before the model reads it; the saved value is put back in TearDown.
        setenv("HOME", home.path().c_str(), 1);
        // Keeps project folders stored by an earlier test or run from leaking in.
        platform::removeKey("projectFolders");
        // Folder panels answer from the script instead of opening, and the returned object records
        // each panel asked for.
        dialogs = &test::installScriptedDialogs();
    }
    void TearDown() override {
        // Waits for workers still on the pool, then spins the event loop so their queued posts
        // land while the temporary home still exists and before HOME is restored.
        QThreadPool::globalInstance()->waitForDone();
        test::spin(20);
        setenv("HOME", m_savedHome.c_str(), 1);
    }

    // A cache folder holding one file of `blocks` × 4 KiB, two days old.
    fs::path cache(const std::string& relative, int blocks = 1) {
        // One file of blocks × 4096 bytes, e.g. 9 blocks is 36864, aged two days so the scan
        // treats it as old.
        const fs::path folder = home / relative;
        test::writeFile(folder / "data.bin", std::string(static_cast<size_t>(blocks) * 4096, 'c'));
        test::ageTree(folder, twoDays);
        return folder;
    }

    // Nothing reported installed, the given set reported running, and every lookup by a single
    // name answering false.
    CleanerModel::Services services(std::set<std::string> running = {}) {
        return {[] { return std::set<std::string>{}; }, [running] { return running; },
                [](const std::string&) { return false; }};
    }

    void scanToEnd(CleanerModel& model) {
        model.scan();
        // busy() turning false marks the end; waitUntil fails the test if it never does.
        ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); })) << "scan did not end";
    }

    // The last path component of each finding, in list order, so lists compare by name.
    static std::vector<std::string> names(const std::vector<Finding>& findings) {
        std::vector<std::string> result;
        for (const auto& f : findings)
            result.push_back(f.url().filename().native());
        return result;
    }

    TempFolder home;
    test::ScriptedDialogs* dialogs = nullptr;

private:
    std::string m_savedHome;
};

}  // namespace

TEST_F(CleanerModelTest, StartsEmptyAndLoadsStoredFoldersInOrder) {
    // Stored before the model exists, so it is the constructor that loads them.
    platform::writeTexts("projectFolders", {"/a", "/b"});
    CleanerModel model(services());
    EXPECT_EQ(model.message(),
              "Scan your Mac to see what is taking up space. Nothing is selected or moved "
              "automatically.");
    EXPECT_FALSE(model.scanned());
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.categories(), QStringList{"All findings"});
    EXPECT_EQ(model.category(), "") << "no filter";
    EXPECT_FALSE(model.allSelected());
    EXPECT_EQ(model.total(), 0);
    EXPECT_FALSE(model.error().has_value());
    // In stored order, not sorted.
    EXPECT_EQ(model.projectFolders(), (QStringList{"/a", "/b"}));
}

TEST_F(CleanerModelTest, ChoosingFoldersSkipsOnesAlreadyKnownButSavesTheList) {
    fs::create_directories(home / "code/app");
    // A second path to the code folder, used to show a known folder is recognized after resolving
    // links.
    fs::create_directory_symlink(home / "code", home / "link");
    platform::writeTexts("projectFolders", {(home / "code").native()});
    CleanerModel model(services());
    QSignalSpy changes(&model, &CleanerModel::projectFoldersChanged);

    // Known through a link, or with a folder mark: nothing is added.
    dialogs->panelAnswers.push_back(
        std::vector<std::string>{(home / "link").native(), (home / "code/").native()});
    platform::writeTexts("projectFolders", {"stale"});  // shows whether the list was written again
    model.chooseProjects();
    ASSERT_EQ(dialogs->panels.size(), 1u);
    EXPECT_TRUE(dialogs->panels[0].chooseFolders);
    EXPECT_FALSE(dialogs->panels[0].chooseFiles);
    EXPECT_TRUE(dialogs->panels[0].multiple);
    EXPECT_EQ(dialogs->panels[0].message,
              "Choose development folders to scan for recognized rebuildable caches. Source and "
              "installed dependencies are excluded.");
    // Nothing was added, yet the list is written back once and the change signal fires once.
    EXPECT_EQ(model.projectFolders(),
              QStringList{QString::fromStdString((home / "code").native())});
    EXPECT_EQ(platform::readTexts("projectFolders"),
              std::vector<std::string>{(home / "code").native()});
    EXPECT_EQ(changes.count(), 1);

    // link/app lies below a known folder but is not that folder, so it is added, spelled as
    // chosen.
    dialogs->panelAnswers.push_back(std::vector<std::string>{(home / "link/app").native()});
    model.chooseProjects();
    EXPECT_EQ(model.projectFolders().size(), 2);
    EXPECT_EQ(model.projectFolders()[1], QString::fromStdString((home / "link/app").native()))
        << "kept as chosen, not resolved";

    model.chooseProjects();  // cancelled: nothing changes, nothing written
    EXPECT_EQ(changes.count(), 2);

    // The panel answers when the user is done; meanwhile no second one opens.
    fs::create_directories(home / "later");
    dialogs->holdPanels = true;
    dialogs->panelAnswers.push_back(std::vector<std::string>{(home / "later").native()});
    // The second call finds a panel still open and opens none: three earlier panels plus one gives
    // four.
    model.chooseProjects();
    model.chooseProjects();
    EXPECT_EQ(dialogs->panels.size(), 4u);
    EXPECT_EQ(model.projectFolders().size(), 2);
    // Answering the held panel adds later as the third folder.
    ASSERT_TRUE(dialogs->answerHeldPanel());
    EXPECT_EQ(dialogs->heldPanels(), 0u);
    EXPECT_EQ(model.projectFolders().size(), 3);
    // Clearing also writes the empty list to preferences.
    model.clearProjects();
    EXPECT_TRUE(model.projectFolders().isEmpty());
    EXPECT_TRUE(platform::readTexts("projectFolders").empty());
}

TEST_F(CleanerModelTest, CategoriesSortingAndSelection) {
    // Two nine-block caches tie on size, so their order shows the name tiebreak.
    cache("Library/Caches/b-nine", 9);
    cache("Library/Caches/a-nine", 9);
    cache("Library/Caches/five", 5);
    cache("Library/Logs/applog", 2);
    cache(".cache/blockedtool", 3);
    cache(".codex/cache/sessions", 1);
    // blockedtool is reported running, so its cache is found but blocked.
    CleanerModel model(services({"blockedtool"}));
    scanToEnd(model);
    ASSERT_EQ(model.findings().size(), 6u);
    // "AI caches" sorts before "All findings"; "All findings" still comes first.
    EXPECT_EQ(model.categories(),
              (QStringList{"All findings", "AI caches", "App caches", "Hidden caches", "Logs"}));

    model.setCategory("App caches");
    // Default order is largest first, ties broken by name: a-nine before b-nine.
    EXPECT_EQ(names(model.visible()), (std::vector<std::string>{"a-nine", "b-nine", "five"}));
    model.setSmallestFirst(true);
    // Smallest first reverses the sizes but keeps the name tiebreak, so a-nine still precedes
    // b-nine.
    EXPECT_EQ(names(model.visible()), (std::vector<std::string>{"five", "a-nine", "b-nine"}));

    // Selects the eligible findings in the current view only: the three App caches, not the Logs
    // or AI ones.
    model.selectAll(true);
    EXPECT_EQ(model.chosen().size(), 3u);
    EXPECT_TRUE(model.allSelected());
    model.setCategory("Hidden caches");  // only a blocked finding
    EXPECT_EQ(model.visible().size(), 1u);
    // The only Hidden cache is blocked, so allSelected is false although the view is not empty.
    EXPECT_TRUE(model.eligible().empty());
    EXPECT_FALSE(model.allSelected());
    model.selectAll(true);
    EXPECT_EQ(model.chosen().size(), 3u) << "blocked findings are never selected";
    model.setCategory("");
    model.selectAll(false);
    EXPECT_TRUE(model.chosen().empty());
    // The words the picker shows for no filter are no key: as a category they match nothing.
    model.setCategory("All findings");
    EXPECT_TRUE(model.visible().empty());
    model.setCategory("");
    // Sums every finding: 29 blocks × 4096 = 118784 bytes.
    EXPECT_EQ(model.total(), (9 + 9 + 5 + 2 + 3 + 1) * 4096);

    // A new scan empties list, selection and filter at once.
    model.selectAll(true);
    model.setCategory("Logs");
    QSignalSpy findings(&model, &CleanerModel::findingsChanged);
    // The list, selection and filter are cleared at once, before any worker result arrives.
    model.scan();
    EXPECT_TRUE(model.findings().empty());
    EXPECT_TRUE(model.selected().empty());
    EXPECT_EQ(model.category(), "");
    EXPECT_EQ(model.message(), "Checking known cache locations and installed apps…");
    EXPECT_TRUE(model.busy());
    ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); }));
}

TEST_F(CleanerModelTest, CompletionReportsItemsAndUnavailableLocations) {
    // A home with Flatpak apps and nothing unreadable: no location is unavailable.
    cache("Library/Caches/one");
    cache(".cache/two");
    // The Editor holds only an empty config folder, and the count stays at three items.
    cache(".var/app/org.example.Viewer/cache");
    fs::create_directories(home / ".var/app/org.example.Editor/config");
    CleanerModel model(services());
    scanToEnd(model);
    EXPECT_EQ(
        model.message(),
        "Found 3 items older than 24 hours. 0 locations unavailable. Review before selecting; "
        "macOS-protected locations are skipped.");
    EXPECT_TRUE(model.scanned());

    test::writeFile(home / "Library/Logs", "a file, not a folder");  // cannot be listed
    // The same model scans again; the unlistable location is counted while the three items are
    // still found.
    scanToEnd(model);
    EXPECT_EQ(
        model.message(),
        "Found 3 items older than 24 hours. 1 locations unavailable. Review before selecting; "
        "macOS-protected locations are skipped.");
}

// The stored project folders reach both the scan and the move: without them a project cache
// is neither found nor allowed to move.
TEST_F(CleanerModelTest, ScansStoredProjectFoldersAndMovesTheirCaches) {
    test::writeFile(home / "code/web/package.json", "{}");
    // The project holds a package.json and a two-block .turbo cache; only .turbo comes back as a
    // finding.
    const fs::path turbo = cache("code/web/.turbo", 2);
    platform::writeTexts("projectFolders", {(home / "code").native()});
    CleanerModel model(services());
    scanToEnd(model);
    ASSERT_EQ(names(model.findings()), std::vector<std::string>{".turbo"});
    EXPECT_EQ(model.findings()[0].category(), "Project caches");

    model.selectAll(true);
    // The move runs on the pool; busy turning false marks its end.
    model.trash();
    ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); }));
    EXPECT_FALSE(model.error().has_value()) << model.error().value_or("").toStdString();
    EXPECT_TRUE(model.findings().empty());
    ASSERT_EQ(model.history().size(), 1u);
    // History keeps each item's original path, here the full .turbo path.
    EXPECT_EQ(model.history()[0].original.toStdString(), turbo.native());
    EXPECT_FALSE(fs::exists(turbo));
}

TEST_F(CleanerModelTest, StopKeepsStreamedFindingsAndIgnoresTheLateCompletion) {
    cache("Library/Caches/streamed");
    cache("Library/Application Support/com.example.gone");
    auto gate = std::make_shared<Gate>();
    const OpenOnExit opener{gate};
    CleanerModel::Services held = services();
    // The leftover check blocks at the gate, holding the worker once the known locations are done.
    held.applicationExists = [gate](const std::string&) {
        gate->pass();
        return false;
    };
    CleanerModel model(held);
    // Leftover review is what calls applicationExists, so without it the gate would never be
    // reached.
    model.setLeftovers(true);
    model.scan();
    // The known locations are done and streamed before the leftover review waits at the gate;
    // the text of the item under review is on the status line.
    ASSERT_TRUE(test::waitUntil([&] {
        return gate->hasWaiter() && model.findings().size() == 1 &&
               model.message() == "Reviewing possible leftovers: com.example.gone";
    }));
    const Uuid streamed = model.findings()[0].id();
    // Stopping answers at once: busy clears and the partial list stays, though the worker is still
    // parked.
    model.stopScan();
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(model.scanned());
    const QString stopped =
        "Scan stopped. Partial findings are shown; any pending macOS filesystem check will finish "
        "in the background.";
    EXPECT_EQ(model.message(), stopped);

    // Any change to the findings after release would mean the stopped scan's late result got
    // through.
    QSignalSpy anything(&model, &CleanerModel::findingsChanged);
    gate->release();
    // Drains the pool and spins the loop so the late completion has every chance to arrive.
    QThreadPool::globalInstance()->waitForDone();
    test::spin(50);
    EXPECT_EQ(anything.count(), 0);
    ASSERT_EQ(model.findings().size(), 1u);
    // The same id shows the list was not rebuilt.
    EXPECT_EQ(model.findings()[0].id(), streamed);
    EXPECT_EQ(model.message(), stopped);
}

TEST_F(CleanerModelTest, ASecondScanIgnoresTheFirstOnesLatePosts) {
    cache("Library/Caches/item");
    auto gate = std::make_shared<Gate>();
    const OpenOnExit opener{gate};
    // Shared between the copies of the lambda each scan gets, and atomic because scans call it
    // from pool threads.
    auto calls = std::make_shared<std::atomic<int>>(0);
    CleanerModel::Services held = services();
    held.installed = [gate, calls] {
        if ((*calls)++ == 0)
            gate->pass();  // only the first scan waits
        return std::set<std::string>{};
    };
    CleanerModel model(held);
    model.scan();
    ASSERT_TRUE(test::waitUntil([&] { return gate->hasWaiter(); }));
    scanToEnd(model);  // the second scan runs to its end while the first still waits
    ASSERT_EQ(model.findings().size(), 1u);
    // The second scan's finding, used to tell whether a late post replaced it.
    const Uuid second = model.findings()[0].id();
    const QString message = model.message();

    // Once the first scan is released, neither the list nor the message may change.
    QSignalSpy findings(&model, &CleanerModel::findingsChanged);
    QSignalSpy messages(&model, &CleanerModel::messageChanged);
    gate->release();
    QThreadPool::globalInstance()->waitForDone();
    test::spin(50);
    EXPECT_EQ(findings.count(), 0);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(model.findings()[0].id(), second);
    EXPECT_EQ(model.message(), message);
}

TEST_F(CleanerModelTest, MovesChosenItemsAndReportsTheOneThatFailed) {
    cache("Library/Caches/first", 2);
    cache("Library/Caches/second", 3);
    const fs::path changed = cache(".cache/changed", 4);
    CleanerModel model(services());
    scanToEnd(model);
    ASSERT_EQ(model.findings().size(), 3u);
    model.selectAll(true);
    model.setCategory("Hidden caches");  // moving includes what the filter hides
    // Changed after the scan: validation refuses it.
    test::writeFile(changed / "new.bin", std::string(4096, 'n'));
    // Aged again after the write, so the item is still old enough and only its changed contents
    // set it apart.
    test::ageTree(changed, twoDays);

    std::vector<std::pair<int, int>> progress;  // (done, total), while busy
    // Recorded only while busy, so updates sent as the move ends are left out.
    QObject::connect(&model, &CleanerModel::moveProgressChanged, [&] {
        if (model.busy())
            progress.emplace_back(model.moveDone(), model.moveTotal());
    });
    model.trash();
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.message(), "Moving selected items to Trash…");
    ASSERT_TRUE(test::waitUntil([&] { return !model.busy(); }));
    // Every item counts once it is handled, moved or not.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

    EXPECT_EQ(model.message(),
              "Moved 2 items to Trash. Space is reclaimed when you empty Trash yourself. Restore "
              "through Finder if needed.");
    ASSERT_EQ(model.findings().size(), 1u);
    EXPECT_EQ(model.findings()[0].url().filename(), "changed");
    ASSERT_EQ(model.chosen().size(), 1u) << "the failed item stays selected";
    ASSERT_EQ(model.history().size(), 2u);
    // Trash is looked for under XDG_DATA_HOME.
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/files";
    // Each moved item now exists only in Trash, at the path history gives.
    for (const auto& record : model.history()) {
        EXPECT_TRUE(fs::exists(record.trashed.toStdString()));
        EXPECT_TRUE(record.trashed.startsWith(QString::fromStdString(trash.native())));
        EXPECT_FALSE(fs::exists(record.original.toStdString()));
    }
    ASSERT_TRUE(model.error().has_value());
    // A single line, prefixed by the failed item's name.
    EXPECT_TRUE(model.error()->startsWith("changed: ")) << model.error()->toStdString();
    EXPECT_FALSE(model.error()->contains('\n'));
    // The refused item keeps its contents where they were.
    EXPECT_TRUE(fs::exists(changed / "data.bin"));
}
