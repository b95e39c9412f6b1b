// The conversion run with its workers: a worker that dies, runs out of time or is stopped
// costs its own row only, and without the sandbox files still convert in their own processes.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QThreadPool>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "converter/ui/converter_model.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/converter/ui/converter_run_fixture.h"
#include "tests/platform/scoped_variable.h"
#include "tests/support/qt_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::TempFolder;

namespace {

// Adds two ways of making inputs on top of the shared run fixture.
class WorkerRunsTest : public test::ConverterRunFixture {
protected:
    // Writes a one-line text file, naming itself, into the test's folder and returns its path.
    fs::path text(const std::string& name) {
        test::writeFile(place / name, "Some words in " + name + ".\n");
        return place / name;
    }

    // A video whose conversion to MP4 takes a while (every frame is re-encoded).
    void addLongVideo(ConverterModel& model) {
        // Selects the video group and MP4 before adding, so the run re-encodes the clip.
        test::writeVideo(place / "clip.mkv", 20);
        model.select(ConvertGroup::video);
        model.setFormat("mp4");
        model.add({place / "clip.mkv"});
    }
};

// The worker process of a job whose ending process is `pid` (in the sandbox, its parent), once
// it has started a helper of its own: the document tool is then at work.
pid_t busyWorker(pid_t pid) {
    // Polls every 10 ms, up to 6000 times, checking `pid` and every process below it. It returns
    // the first process named qivo-worker that has children of its own, or -1 if none appears.
    for (int i = 0; i < 6000; ++i) {
        std::vector<pid_t> candidates = test::processesBelow(pid);
        candidates.push_back(pid);
        for (pid_t candidate : candidates) {
            if (test::processName(candidate) == "qivo-worker" &&
                !test::processesBelow(candidate).empty())
                return candidate;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Reads /proc/<pid>/stat. The name in parentheses may hold spaces or ')', so parsing starts after
// the last ')', where the state letter and then the parent's pid follow. It answers -1 when the
// file gives no ')'.
pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto name = line.rfind(')');
    if (name == std::string::npos)
        return -1;
    std::istringstream rest(line.substr(name + 1));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

// The model's closing messages after a run, compared verbatim.
const char* kClosing2of3 =
    "Converted 2 of 3. Preview the results, then save the copies you want to keep. Unsaved "
    "results are temporary.";
const char* kClosing1of1 =
    "Converted 1 of 1. Preview the results, then save the copies you want to keep. Unsaved "
    "results are temporary.";

}  // namespace

TEST_F(WorkerRunsTest, AWorkerKilledMidConversionFailsOnlyItsRow) {
    std::atomic<int> jobs{0};
    std::mutex mutex;
    std::vector<pid_t> secondJob;
    WorkerControl control;
    control.started = [&](int pid) {
        // Only the second job, b.txt, is acted on; the first and third convert normally.
        if (++jobs != 2)
            return;
        const pid_t worker = busyWorker(pid);
        std::lock_guard lock(mutex);
        // Records every process below b's job before the kill, so the end of the test can check
        // that each one was ended too.
        secondJob = test::processesBelow(pid);
        if (worker > 0)
            ::kill(worker, SIGKILL);
    };
    ConverterModel model;
    model.setWorkerControl(control);
    model.select(ConvertGroup::documents);
    model.add({text("a.txt"), text("b.txt"), text("c.txt")});
    model.convert();
    waitIdle(model);
    EXPECT_EQ(statuses(model),
              (QStringList{"Ready to preview · 1 file",
                           "Could not convert “b.txt”: the file could not be read safely.",
                           "Ready to preview · 1 file"}));
    EXPECT_EQ(model.message(), kClosing2of3);
    // The failed row's output folder in the session must have been removed.
    EXPECT_FALSE(fs::exists(model.sessionFolder().value() / model.files()[1].id.upperText()));
    std::lock_guard lock(mutex);
    // At least the worker and its helper were below the job, and none may outlive the run.
    EXPECT_GE(secondJob.size(), 2u);
    for (pid_t pid : secondJob)
        EXPECT_TRUE(test::processEnded(pid)) << "left running: " << pid;
}

TEST_F(WorkerRunsTest, ADeadlineBecomesTheRowsSentence) {
    WorkerControl control;
    // 200 ms is shorter than a document conversion takes, so the only row runs out of time.
    control.deadline = std::chrono::milliseconds(200);
    ConverterModel model;
    model.setWorkerControl(control);
    model.select(ConvertGroup::documents);
    model.add({text("slow.txt")});
    model.convert();
    waitIdle(model);
    EXPECT_EQ(statuses(model),
              QStringList{"Could not convert “slow.txt”: it took too long and was stopped."});
    EXPECT_FALSE(fs::exists(model.sessionFolder().value() / model.files()[0].id.upperText()));
}

TEST_F(WorkerRunsTest, ClearingUnderARunEndsItsWorkerAtOnce) {
    std::atomic<pid_t> job{0};
    std::atomic<pid_t> worker{0};
    WorkerControl control;
    control.started = [&](int pid) {
        job = pid;
        worker = busyWorker(pid);
    };
    ConverterModel model;
    model.setWorkerControl(control);
    model.select(ConvertGroup::documents);
    model.add({text("a.txt")});
    model.convert();
    // The callback stored busyWorker's answer; a value above zero means a busy worker was found
    // rather than -1.
    ASSERT_TRUE(test::waitUntil([&] { return worker.load() != 0; }));
    ASSERT_GT(worker.load(), 0);
    // Frozen, the worker can never finish by itself: only ending it ends the run.
    const std::vector<pid_t> processes = test::processesBelow(job);
    ::kill(worker, SIGSTOP);
    const fs::path session = model.sessionFolder().value();
    model.clearResults();  // what the end of the application does
    waitIdle(model);
    for (pid_t pid : processes)
        EXPECT_TRUE(test::processEnded(pid)) << "left running: " << pid;
    EXPECT_TRUE(test::processEnded(job));
    EXPECT_EQ(statuses(model), QStringList{"Ready"});
    EXPECT_FALSE(fs::exists(session));
}

TEST_F(WorkerRunsTest, WithoutTheSandboxFilesConvertInTheirOwnProcessAndTheStatusSaysSoOnce) {
    std::atomic<pid_t> process{0};
    std::string name;
    WorkerControl control;
    // A sandbox program that cannot start makes the model fall back to a plain worker process.
    control.sandboxProgram = "/nonexistent/bwrap";
    control.started = [&](int pid) {
        name = test::processName(pid);
        process = pid;
    };
    ConverterModel model;
    model.setWorkerControl(control);
    model.select(ConvertGroup::images);
    test::writePng(test::filled(40, 30, test::red), place / "one.png");
    model.add({place / "one.png"});
    model.convert();
    waitIdle(model);
    EXPECT_EQ(statuses(model), QStringList{"Ready to preview · 1 file"});
    EXPECT_EQ(model.message(),
              QString(kClosing1of1) +
                  " The sandbox is not available (bubblewrap is not installed): each file was "
                  "converted in a separate process without it.");
    // The file was converted outside the test's own process, in a process named qivo-worker.
    EXPECT_NE(process.load(), ::getpid());
    EXPECT_EQ(name, "qivo-worker");

    // With unsaved results, a new run first asks; discarding lets it go. Its message lacks the
    // sandbox notice, which was given once.
    model.convert();
    answer(model, discardPreviews);  // of the first results
    waitIdle(model);
    EXPECT_EQ(statuses(model), QStringList{"Ready to preview · 1 file"});
    EXPECT_EQ(model.message(), kClosing1of1);
}

TEST_F(WorkerRunsTest, MemoryRunningOutInAWorkerReachesTheRowAsASentence) {
    // Every decode of this test build fails as a failed allocation in the decoder would; the
    // variable reaches the workers only without the sandbox, which keeps the environment out.
    const test::ScopedVariable outOfMemory("QIVO_TEST_DECODE_OUT_OF_MEMORY", "1");
    const QString sentence = "There is not enough memory to convert this file.";
    WorkerControl control;
    control.sandboxProgram = "/nonexistent/bwrap";
    ConverterModel model;
    model.setWorkerControl(control);
    test::writePng(test::filled(40, 30, test::red), place / "one.png");
    model.select(ConvertGroup::images);
    model.add({place / "one.png"});
    model.convert();
    waitIdle(model);
    EXPECT_EQ(statuses(model), QStringList{sentence});

    // The combined PDF decodes each picture in a worker of its own.
    model.select(ConvertGroup::pdf);
    model.clear();
    model.add({place / "one.png"});
    model.setFormat("pdf");
    model.setCombine(true);
    model.convert();
    waitIdle(model);
    EXPECT_TRUE(model.message().startsWith("\u201Cone.png\u201D: " + sentence))
        << model.message().toStdString();
}

TEST_F(WorkerRunsTest, RowsConvertOneAfterAnotherEachFromItsOwnFileAsItIsAtItsTurn) {
    const test::Rgba colours[] = {test::red, test::green, test::blue};
    std::vector<fs::path> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(place / ("picture-" + std::to_string(i) + ".png"));
        test::writePng(test::filled(40, 30, colours[i % 3]), files.back());
    }
    // While the first row converts, the rows after it are being made ready: one file goes and
    // another is replaced by a picture of another colour.
    std::atomic<int> jobs{0};
    WorkerControl control;
    // On the first job only: row 3's file is deleted, and row 4's is replaced whole by renaming a
    // blue picture over it.
    control.started = [&](int) {
        if (++jobs != 1)
            return;
        fs::remove(files[3]);
        test::writePng(test::filled(40, 30, test::blue), place / "new.png");
        fs::rename(place / "new.png", files[4]);
    };
    ConverterModel model;
    model.setWorkerControl(control);
    model.select(ConvertGroup::images);
    model.add(files);
    model.setFormat("jpg");
    model.convert();
    waitIdle(model);
    const QStringList status = statuses(model);
    ASSERT_EQ(status.size(), 6);
    // Written colours cycle red, green, blue by i % 3. Row 3 is gone, so its entry is never
    // compared. Row 4 was green but converts as blue, which shows each row reads its file at its
    // own turn.
    const test::Rgba expected[] = {test::red, test::green, test::blue, {}, test::blue, test::blue};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const ConversionFile& row = model.files()[i];
        if (i == 3) {
            EXPECT_EQ(status[3], "Cannot read this image. Use a supported image file.");
            EXPECT_TRUE(row.outputs.empty());
            continue;
        }
        EXPECT_EQ(status[static_cast<int>(i)], "Ready to preview · 1 file");
        ASSERT_EQ(row.outputs.size(), 1u);
        // Samples (20, 15), the middle of the 40×30 output.
        EXPECT_TRUE(test::near(test::at(test::decode(row.outputs[0]), 20, 15), expected[i]));
    }
    // Six starts for six rows: even the row whose file vanished got a worker.
    EXPECT_EQ(jobs.load(), 6) << "each row in a worker of its own";
}

TEST_F(WorkerRunsTest, ClearingUnderARunEndsTheWorkersMadeReadyForTheNextRows) {
    std::vector<fs::path> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(place / ("picture-" + std::to_string(i) + ".png"));
        test::writePng(test::filled(40, 30, test::red), files.back());
    }
    // Lists every process below the test whose name is bwrap.
    const auto bubblewraps = [] {
        std::vector<pid_t> found;
        for (pid_t pid : test::processesBelow(::getpid()))
            if (test::processName(pid) == "bwrap")
                found.push_back(pid);
        return found;
    };
    // The second row's worker waits in its sandbox until the rows after it have theirs.
    std::atomic<int> jobs{0};
    std::atomic<bool> cleared{false};
    WorkerControl control;
    control.started = [&](int) {
        if (++jobs != 2)
            return;
        // Holds the second job for up to about a minute, or until the test has cleared.
        for (int i = 0; !cleared && i < 6000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    ConverterModel model;
    model.setWorkerControl(control);
    model.select(ConvertGroup::images);
    model.add(files);
    model.convert();
    // Three or more bwrap processes while job 2 is held means sandboxes for later rows were
    // started in advance.
    ASSERT_TRUE(test::waitUntil([&] { return jobs.load() == 2 && bubblewraps().size() >= 3; }))
        << "the next rows' workers were not made ready";
    // Every process below this one, but the worker host that outlives runs.
    std::vector<pid_t> running;
    // Excludes only direct children named qivo-worker; every other descendant must end with the
    // clear.
    for (pid_t pid : test::processesBelow(::getpid()))
        if (parentOf(pid) != ::getpid() || test::processName(pid) != "qivo-worker")
            running.push_back(pid);
    const fs::path session = model.sessionFolder().value();
    model.clearResults();  // what the end of the application does
    // Set only after clearResults, so the held second job is released after the stop has been
    // requested.
    cleared = true;
    waitIdle(model);
    // The job count stays at 2: no worker made ready started a job after the stop.
    EXPECT_EQ(jobs.load(), 2) << "a worker made ready ran after the stop";
    EXPECT_TRUE(test::waitUntil([&] { return bubblewraps().empty(); }));
    for (pid_t pid : running)
        EXPECT_TRUE(test::waitUntil([&] { return test::processEnded(pid); }))
            << "left running: " << pid;
    EXPECT_FALSE(fs::exists(session));
}

// A long file shows its own progress while it converts: rising within 0..1 while its row says
// "Converting…", and nothing once the row is done; the run's progress still counts files.
TEST_F(WorkerRunsTest, AConvertingRowShowsItsOwnProgress) {
    ConverterModel model;
    addLongVideo(model);
    std::vector<double> shown;
    std::vector<double> runProgress;
    QObject::connect(&model, &ConverterModel::rowProgressChanged, [&] {
        // A negative row progress means none is shown, so it is not recorded.
        if (model.rowProgress() < 0)
            return;
        EXPECT_EQ(model.files()[0].state.kind, RowState::converting);
        shown.push_back(model.rowProgress());
        runProgress.push_back(model.progress());
    });
    model.convert();
    waitIdle(model);
    EXPECT_EQ(statuses(model), QStringList{"Ready to preview · 1 file"});
    // Once the row is done, row progress goes back to -1 while the run's progress reaches 1.
    EXPECT_EQ(model.rowProgress(), -1.0);
    EXPECT_EQ(model.progress(), 1.0);
    ASSERT_GE(shown.size(), 2u);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_GE(shown[i], 0.0);
        EXPECT_LE(shown[i], 1.0);
        EXPECT_EQ(runProgress[i], 0.0) << "no file of the run was done yet";
        if (i > 0) {
            EXPECT_GT(shown[i], shown[i - 1]) << "at " << i;
        }
    }
}

// Leaving while a conversion runs asks whether to stop it; a workspace operation only hears
// that a run is in progress.
TEST_F(WorkerRunsTest, LeavingWhileConvertingAsksToStop) {
    ConverterModel model;
    addLongVideo(model);
    model.convert();
    // Waits until the row reports progress, so the clip is really converting when the test acts.
    ASSERT_TRUE(test::waitUntil([&] { return model.rowProgress() > 0; }));
    const fs::path session = model.sessionFolder().value();

    model.clear();
    EXPECT_EQ(questionTitle(model), "A conversion or save is in progress");
    // A clear during a run only informs; its single answer dismisses it and the run goes on.
    answer(model, 0);

    std::vector<bool> decided;
    model.askToLeave([&](bool go) { decided.push_back(go); });
    const Question question = model.question().value();
    EXPECT_EQ(question.title, "Stop the conversion and quit?");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Stop and quit", "Cancel"}));
    EXPECT_EQ(question.cancel, 1);
    const QVariantList buttons = model.questionButtons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0].toMap()["role"].toString(), "destructive");
    EXPECT_EQ(buttons[1].toMap()["role"].toString(), "cancel");
    // Cancel reports false to the callback, and the conversion keeps running.
    answer(model, 1);
    EXPECT_EQ(decided, std::vector<bool>{false});
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(statuses(model), QStringList{"Converting…"});

    model.askToLeave([&](bool go) { decided.push_back(go); });
    // Stop and quit reports true and ends the row at once. The session folder is gone before the
    // run's thread has finished.
    answer(model, 0);
    EXPECT_EQ(decided, (std::vector<bool>{false, true}));
    EXPECT_EQ(statuses(model), QStringList{"Stopped before it was finished"});
    EXPECT_EQ(model.rowProgress(), -1.0);
    EXPECT_FALSE(fs::exists(session));
    EXPECT_FALSE(model.sessionFolder().has_value());
    waitIdle(model);
    EXPECT_EQ(statuses(model), QStringList{"Stopped before it was finished"});
    EXPECT_EQ(model.message(), "The conversion was stopped.");
}
