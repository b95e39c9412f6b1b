/*
 * Drives ConverterModel through whole user flows: entering a group, adding files, converting on a
 * background run that waitIdle waits out, previewing, and saving through scripted folder panels.
 * Results live in a session folder until they are saved or discarded. Any operation that would
 * lose unsaved results opens a question, and the answer decides whether the operation goes ahead.
 * While a conversion or save runs, drops are ignored and changing operations get a one-button
 * notice instead. The fixture supplies the scratch folder place, the scripted dialogs and helpers
 * such as answer, statuses and waitIdle.
 */
#include "converter/ui/converter_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThreadPool>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "converter/ui/texts.h"
#include "platform/media.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/converter/ui/converter_run_fixture.h"
#include "tests/support/qt_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::TempFolder;

namespace {

// The status of a row with no converted result, either before a run or after its previews were
// discarded.
const QString kReady = "Ready";

class ConverterModelTest : public test::ConverterRunFixture {
protected:
    // Writes a 40 by 30 PNG of one colour into the scratch folder and returns its path. Later
    // checks compare output widths against this 40.
    fs::path picture(const std::string& name, test::Rgba colour = test::red) {
        const fs::path path = place / name;
        test::writePng(test::filled(40, 30, colour), path);
        return path;
    }

    // A model in `group` with `inputs`, converted, with results waiting to be saved.
    void convertAll(ConverterModel& model, ConvertGroup group, const std::vector<fs::path>& inputs,
                    const QString& format = {}) {
        // Selecting comes first because entering a group drops any listed files. The format is set
        // before anything is converted, when changing it cannot raise a question.
        model.select(group);
        if (!format.isEmpty())
            model.setFormat(format);
        model.add(inputs);
        // convert returns with the run still going, so waitIdle is needed before rows show their
        // results.
        model.convert();
        waitIdle(model);
    }
};

}  // namespace

TEST_F(ConverterModelTest, StartsInTheOverviewAndEntersAGroup) {
    ConverterModel model;
    EXPECT_FALSE(model.group().has_value());
    EXPECT_EQ(model.format(), "png");
    EXPECT_DOUBLE_EQ(model.quality(), 0.9);
    EXPECT_TRUE(model.files().empty());
    EXPECT_DOUBLE_EQ(model.progress(), 0.0);
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.combine());
    EXPECT_EQ(model.message(), "Convert, preview, then save the results you want to keep.");

    // Entering a group resets what belonged to the last one: the added file and the combine flag
    // are dropped, and the format becomes the group's own, WAV for audio.
    model.add({picture("a.png")});
    model.setCombine(true);
    model.select(ConvertGroup::audio);
    EXPECT_EQ(model.groupName(), "Audio");
    EXPECT_EQ(model.format(), "wav");
    EXPECT_TRUE(model.files().empty());
    EXPECT_EQ(model.message(), "WAV, AIFF, M4A, CAF · local audio");
    EXPECT_FALSE(model.combine());
    // With no results pending, leaving asks nothing.
    model.leave();
    EXPECT_FALSE(model.group().has_value());
    EXPECT_FALSE(model.asking());
}

TEST_F(ConverterModelTest, AddsEachRegularFileOnce) {
    const fs::path photo = picture("photo.png");
    // A directory link to the scratch folder gives a second path to the same photo, which must not
    // make a second row.
    fs::create_directory_symlink(place.path(), place / "link");
    fs::create_directories(place / "folder");
    ConverterModel model;
    model.select(ConvertGroup::images);
    // Only the first of these five paths makes a row. The repeat and the linked path name the same
    // file, and a folder or a missing path is not a regular file.
    model.add({photo, photo, place / "link/photo.png", place / "folder", place / "missing.png"});
    ASSERT_EQ(model.files().size(), 1u);
    EXPECT_EQ(model.files()[0].url, photo);
    EXPECT_EQ(statuses(model), QStringList{kReady});
    model.add({place / "link/photo.png"});
    EXPECT_EQ(model.files().size(), 1u);

    model.add({picture("second.png")});
    // reorder(0, 1) moves the first row to index 1, so second.png comes first and remove(0) then
    // takes it out.
    model.reorder(0, 1);
    EXPECT_EQ(model.files()[0].url.filename(), "second.png");
    model.remove(0);
    ASSERT_EQ(model.files().size(), 1u);
    EXPECT_EQ(model.files()[0].url, photo);
    // show with an empty list clears the preview. With several paths the first is shown and all
    // are kept, even one that does not exist.
    model.show({});
    EXPECT_FALSE(model.preview().has_value());
    model.show({photo, place / "x"});
    EXPECT_EQ(model.preview(), photo);
    EXPECT_EQ(model.previewFiles().size(), 2u);
    model.clear();
    EXPECT_TRUE(model.files().empty());
}

TEST_F(ConverterModelTest, ConvertsRowByRowAndReportsTheOneThatFailed) {
    test::writeFile(place / "broken.png", "not a picture");
    ConverterModel model;
    QSignalSpy progress(&model, &ConverterModel::progressChanged);
    convertAll(model, ConvertGroup::images,
               {picture("one.png"), place / "broken.png", picture("three.png")}, "jpg");
    // A failed row keeps its own error message while the rows around it still convert.
    const QStringList rows = statuses(model);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], "Ready to preview · 1 file");
    EXPECT_EQ(rows[1], "Cannot read this image. Use a supported image file.");
    EXPECT_EQ(rows[2], "Ready to preview · 1 file");
    EXPECT_EQ(model.message(),
              "Converted 2 of 3. Preview the results, then save the copies you want to keep. "
              "Unsaved results are temporary.");
    // Progress ends at 1.0 even with a failed row, and three rows emit at least four progress
    // changes.
    EXPECT_DOUBLE_EQ(model.progress(), 1.0);
    EXPECT_GE(progress.count(), 4);

    const fs::path session = model.sessionFolder().value();
    const auto& first = model.files()[0];
    // Each row's outputs go into the session, in a folder named by the row's id in upper case,
    // with "-converted" added to the input's stem.
    EXPECT_EQ(first.outputs,
              std::vector<fs::path>{session / first.id.upperText() / "one-converted.jpg"});
    EXPECT_TRUE(fs::exists(first.outputs[0]));
    // A failed row leaves no folder behind, and results lists only the two successful outputs.
    EXPECT_FALSE(fs::exists(session / model.files()[1].id.upperText()))
        << "failed row's folder removed";
    EXPECT_TRUE(model.hasUnsaved());
    EXPECT_EQ(model.results().size(), 2u);
}

TEST_F(ConverterModelTest, PdfPagesAndCombinedAndSeparatePdfs) {
    {
        // The enclosing block ends the writer's life before the model opens the file.
        const auto writer = platform::media().writePdf((place / "doc.pdf").native());
        for (int i = 0; i < 3; ++i)
            writer->addPage(test::filled(20, 30, test::blue));
        writer->finish();
    }
    ConverterModel model;
    convertAll(model, ConvertGroup::pdf, {place / "doc.pdf"}, "png");
    // One three-page PDF becomes one row with three PNG outputs, and the status counts them.
    EXPECT_EQ(statuses(model), QStringList{"Ready to preview · 3 files"});
    EXPECT_EQ(model.files()[0].outputs.size(), 3u);

    const std::vector<fs::path> images = {picture("a.png"), picture("b.png", test::green)};
    // With results pending, changing the format opens the leave question. Discarding lets the
    // change through and empties the rows' outputs.
    model.setFormat("pdf");
    answer(model, discardPreviews);  // the pages
    model.clear();
    model.setCombine(true);
    model.add(images);
    model.convert();
    waitIdle(model);
    EXPECT_EQ(statuses(model), (QStringList{"Ready to preview", "Ready to preview"}));
    ASSERT_EQ(model.results().size(), 1u);
    const fs::path combined = model.results()[0];
    // Combining writes a single PDF with one page per picture, placed at the top of the session
    // rather than in a row folder. Each row's status then has no file count.
    EXPECT_EQ(combined, model.sessionFolder().value() / "QIVO-Combined.pdf");
    EXPECT_EQ(platform::media().openPdf(combined.native())->pageCount(), 2);
    EXPECT_EQ(model.message(),
              "Converted 2 of 2. Preview the results, then save the copies you want to keep. "
              "Unsaved results are temporary.");

    // After the combined PDF is discarded, separate conversion gives each row one single-page PDF
    // in its own id folder.
    model.setCombine(false);
    model.clear();
    answer(model, discardPreviews);
    model.add(images);
    model.convert();
    waitIdle(model);
    ASSERT_EQ(model.results().size(), 2u);
    for (const auto& row : model.files()) {
        ASSERT_EQ(row.outputs.size(), 1u);
        EXPECT_EQ(row.outputs[0].parent_path().filename(), row.id.upperText());
        EXPECT_EQ(platform::media().openPdf(row.outputs[0].native())->pageCount(), 1);
    }
    EXPECT_EQ(model.files()[0].outputs[0].filename(), "a-converted.pdf");
}

TEST_F(ConverterModelTest, TheLeaveQuestionSavesDiscardsOrCancels) {
    ConverterModel model;
    convertAll(model, ConvertGroup::images, {picture("one.png")});
    const fs::path session = model.sessionFolder().value();
    const auto results = model.results();
    // Unsaved results block leaving.
    EXPECT_FALSE(model.canLeave());

    model.setFormat("png");  // the same format: never asks
    EXPECT_FALSE(model.asking());

    QSignalSpy asked(&model, &ConverterModel::questionChanged);
    model.setFormat("jpg");
    ASSERT_TRUE(model.asking());
    EXPECT_EQ(asked.count(), 1);
    // The question carries its title, text and buttons in order. Its cancel value is
    // cancelLeaving, the answer that keeps everything as it was.
    const Question question = model.question().value();
    EXPECT_EQ(question.title, "Save your converted files?");
    EXPECT_EQ(question.text,
              "Unsaved previews are temporary and will be deleted if you leave. Your original "
              "files will stay untouched.");
    EXPECT_EQ(question.buttons,
              (std::vector<std::string>{"Save results", "Discard previews", "Cancel"}));
    EXPECT_EQ(question.cancel, cancelLeaving);
    EXPECT_EQ(model.format(), "png") << "nothing changes before the answer";
    answer(model, cancelLeaving);
    EXPECT_EQ(model.format(), "png");
    EXPECT_EQ(model.results(), results);
    EXPECT_TRUE(fs::exists(session));

    model.setFormat("jpg");
    answer(model, saveResults);  // asks for a folder; cancelled by the script: nothing changes
    EXPECT_EQ(model.format(), "png");
    // Exactly one folder panel opened, prompted with the button's words.
    ASSERT_EQ(dialogs->panels.size(), 1u);
    EXPECT_EQ(dialogs->panels[0].prompt, "Save results");
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(fs::exists(session));

    model.setFormat("jpg");
    // Discarding applies the waiting format change, deletes the session folder and returns each
    // row to Ready with no outputs.
    answer(model, discardPreviews);
    EXPECT_EQ(model.format(), "jpg");
    EXPECT_FALSE(fs::exists(session));
    EXPECT_EQ(statuses(model), QStringList{kReady});
    EXPECT_TRUE(model.files()[0].outputs.empty());
    EXPECT_FALSE(model.sessionFolder().has_value());
    EXPECT_TRUE(model.canLeave()) << "nothing left to lose";
    model.answer(0);  // no question open: nothing happens
    EXPECT_EQ(model.format(), "jpg");
}

// Every operation that would lose the results asks first, and does what it was asked to only
// once the answer lets the results go.
TEST_F(ConverterModelTest, AskingOperationsWaitForTheAnswer) {
    // Each case pairs an operation that would drop the results with a check of whether it has
    // taken effect.
    struct Case {
        const char* what;
        std::function<void(ConverterModel&)> operation;
        std::function<bool(const ConverterModel&)> done;
    };
    const fs::path extra = picture("extra.png");
    // The checks assume the two inputs below: add makes three rows, remove and reorder both leave
    // two.png first, and convert counts as done once a new run is busy.
    const Case cases[] = {
        {"select", [](ConverterModel& m) { m.select(ConvertGroup::audio); },
         [](const ConverterModel& m) { return m.groupName() == "Audio" && m.files().empty(); }},
        {"leave", [](ConverterModel& m) { m.leave(); },
         [](const ConverterModel& m) { return !m.group() && m.files().empty(); }},
        {"setFormat", [](ConverterModel& m) { m.setFormat("jpg"); },
         [](const ConverterModel& m) { return m.format() == "jpg"; }},
        {"add", [&](ConverterModel& m) { m.add({extra}); },
         [](const ConverterModel& m) { return m.files().size() == 3; }},
        {"remove", [](ConverterModel& m) { m.remove(0); },
         [](const ConverterModel& m) {
             return m.files().size() == 1 && m.files()[0].url.filename() == "two.png";
         }},
        {"reorder", [](ConverterModel& m) { m.reorder(0, 1); },
         [](const ConverterModel& m) { return m.files()[0].url.filename() == "two.png"; }},
        {"clear", [](ConverterModel& m) { m.clear(); },
         [](const ConverterModel& m) { return m.files().empty(); }},
        {"convert", [](ConverterModel& m) { m.convert(); },
         [](const ConverterModel& m) { return m.busy(); }},
    };
    const std::vector<fs::path> inputs = {picture("one.png"), picture("two.png")};
    const fs::path late = picture("late.png");
    // Every case starts from a fresh model with both pictures converted, so a session folder
    // exists to be deleted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConverterModel model;
        convertAll(model, ConvertGroup::images, inputs);
        const fs::path session = model.sessionFolder().value();
        c.operation(model);
        ASSERT_TRUE(model.asking());
        EXPECT_FALSE(c.done(model));
        // While the question is open, nothing else gets through.
        model.add({late});
        // add, convert and saveAll while the question is open are all dropped: no run, no folder
        // panel, still two rows.
        model.convert();
        model.saveAll();
        EXPECT_FALSE(model.busy());
        EXPECT_TRUE(dialogs->panels.empty());
        EXPECT_EQ(model.files().size(), 2u);
        // Only the discard answer lets the operation run, and by then the session folder is gone.
        answer(model, discardPreviews);
        EXPECT_FALSE(fs::exists(session));
        EXPECT_TRUE(c.done(model));
        // The convert case has started a run, and waiting lets that run finish before the model is
        // destroyed.
        waitIdle(model);
    }
}

// A drop of several files is one action: one question, then every file in the drop's order.
TEST_F(ConverterModelTest, SeveralFilesAddedAtOnceAskOnce) {
    ConverterModel model;
    convertAll(model, ConvertGroup::images, {picture("one.png")});
    QSignalSpy asked(&model, &ConverterModel::questionChanged);
    // Three files in one add raise a single question. After discarding, they follow one.png in the
    // order given, and one.png is back to Ready too.
    model.add({picture("c.png"), picture("a.png"), picture("b.png")});
    EXPECT_EQ(asked.count(), 1);
    answer(model, discardPreviews);
    QStringList names;
    for (const auto& row : model.files())
        names.push_back(QString::fromStdString(row.url.filename()));
    EXPECT_EQ(names, (QStringList{"one.png", "c.png", "a.png", "b.png"}));
    EXPECT_EQ(statuses(model), QStringList(4, kReady));
}

// "Save results" saves and keeps everything: nothing asked afterwards clears the results under
// the running save.
TEST_F(ConverterModelTest, SavingFromTheQuestionKeepsTheResults) {
    ConverterModel model;
    convertAll(model, ConvertGroup::images, {picture("one.png"), picture("two.png")});
    const fs::path session = model.sessionFolder().value();
    const fs::path exports = place / "Exports";
    fs::create_directories(exports);
    model.add({picture("three.png"), picture("four.png"), picture("five.png")});
    // The queued panel answer is the folder that the save panel will return.
    dialogs->panelAnswers.push_back(std::vector<std::string>{exports.native()});
    // Answering "Save results" starts saving the pending results. The add that raised the question
    // is not carried out.
    answer(model, saveResults);
    ASSERT_TRUE(model.busy());
    EXPECT_EQ(model.files().size(), 2u) << "the files were not added";

    // While it saves: drops are ignored, and asking operations only hear it is in progress.
    model.add({picture("six.png")});
    EXPECT_FALSE(model.asking());
    model.setFormat("jpg");
    // A changing operation during the save gets a one-button notice, and answering it with 0 only
    // closes it.
    EXPECT_EQ(questionTitle(model), "A conversion or save is in progress");
    EXPECT_EQ(model.question()->buttons.size(), 1u);
    answer(model, 0);
    model.clear();
    answer(model, 0);
    waitIdle(model);
    // Neither the format change nor the clear was kept: the format stays png and both rows end
    // Saved. The session folder stays until leaving.
    EXPECT_EQ(model.format(), "png");
    EXPECT_EQ(statuses(model), (QStringList{"Saved", "Saved"}));
    EXPECT_TRUE(fs::exists(session));
    EXPECT_TRUE(fs::exists(exports / "one-converted.png"));
    EXPECT_TRUE(fs::exists(exports / "two-converted.png"));
    EXPECT_EQ(model.message(),
              "Saved 2 files to Exports. Temporary previews will be removed when you leave.");
}

// The window's close guard: who waits to leave hears the answer of the question, including
// one that an operation had already opened.
TEST_F(ConverterModelTest, LeavingHearsTheAnswer) {
    ConverterModel model;
    std::vector<bool> heard;
    // Collects every answer askToLeave gives; true means the caller may go.
    const auto listen = [&](bool go) { heard.push_back(go); };
    model.askToLeave(listen);  // nothing to lose: yes at once
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_FALSE(model.asking());

    convertAll(model, ConvertGroup::images, {picture("one.png")});
    model.askToLeave(listen);
    EXPECT_EQ(questionTitle(model), "Save your converted files?");
    answer(model, cancelLeaving);
    model.askToLeave(listen);
    answer(model, saveResults);  // the folder panel is cancelled
    // Cancel and a cancelled panel both answer false, and the results stay unsaved.
    EXPECT_EQ(heard, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(model.hasUnsaved());

    model.setFormat("jpg");
    model.askToLeave(listen);  // joins the open question
    // One discard answers both the pending format change and the leave request.
    answer(model, discardPreviews);
    EXPECT_EQ(heard, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(model.format(), "jpg");
    EXPECT_FALSE(model.hasUnsaved());
}

TEST_F(ConverterModelTest, BusyRefusesChangesAndIgnoresDrops) {
    ConverterModel model;
    model.select(ConvertGroup::images);
    model.add({picture("one.png"), picture("two.png")});
    // Right after convert the run is still going.
    model.convert();
    ASSERT_TRUE(model.busy());
    EXPECT_EQ(model.message(), "Converting privately on your Mac…");
    EXPECT_FALSE(model.takesFiles());
    model.add({picture("three.png")});
    EXPECT_EQ(model.files().size(), 2u);
    EXPECT_FALSE(model.asking()) << "a drop while busy is ignored without a word";
    EXPECT_FALSE(model.canLeave());
    EXPECT_FALSE(model.asking()) << "canLeave only tells";
    // clear while busy opens the in-progress notice instead of clearing.
    model.clear();
    const Question question = model.question().value();
    EXPECT_EQ(question.title, "A conversion or save is in progress");
    EXPECT_EQ(question.text,
              "Please wait for it to finish before closing or starting another task.");
    EXPECT_EQ(question.buttons.size(), 1u);
    answer(model, 0);
    EXPECT_EQ(model.files().size(), 2u);
    waitIdle(model);
    EXPECT_EQ(statuses(model),
              (QStringList{"Ready to preview · 1 file", "Ready to preview · 1 file"}));
    EXPECT_EQ(model.files().size(), 2u) << "the refused clear was not kept for later";
}

// Panels answer when the user is done, on a later turn: one at a time, and an answer for
// results that went meanwhile, or for a model that went, does nothing.
TEST_F(ConverterModelTest, PanelsAnswerLater) {
    // Panels stay open until answerHeldPanel answers one, as a real panel answers on a later turn.
    dialogs->holdPanels = true;
    const fs::path exports = place / "Exports";
    fs::create_directories(exports);
    {
        ConverterModel model;
        model.select(ConvertGroup::images);
        dialogs->panelAnswers.push_back(std::vector<std::string>{picture("one.png").native()});
        model.choose();
        // A second choose while a panel is open opens none.
        model.choose();
        EXPECT_EQ(dialogs->panels.size(), 1u);
        EXPECT_TRUE(model.files().empty());
        // The queued answer is the picture's path, which the model adds as a row only now.
        ASSERT_TRUE(dialogs->answerHeldPanel());
        ASSERT_EQ(model.files().size(), 1u);

        model.convert();
        waitIdle(model);
        const fs::path session = model.sessionFolder().value();
        dialogs->panelAnswers.push_back(std::vector<std::string>{exports.native()});
        model.saveAll();
        // Likewise, the second saveAll opens no second panel.
        model.saveAll();
        EXPECT_EQ(dialogs->panels.size(), 2u);
        model.clearResults();  // as the end of the program does while the panel is open
        // The folder arrives after the results went: no save starts, nothing is copied, and the
        // session folder is already gone.
        ASSERT_TRUE(dialogs->answerHeldPanel());
        EXPECT_FALSE(model.busy());
        EXPECT_FALSE(fs::exists(session));
        EXPECT_TRUE(fs::is_empty(exports));

        model.choose();  // left open while the model goes
    }
    dialogs->panelAnswers.push_back(std::vector<std::string>{picture("two.png").native()});
    // The panel still answers after its model is destroyed, and the answer goes nowhere.
    EXPECT_TRUE(dialogs->answerHeldPanel());
}

TEST_F(ConverterModelTest, SavingOneRowMarksOnlyThatRow) {
    ConverterModel model;
    convertAll(model, ConvertGroup::images, {picture("one.png"), picture("two.png")});
    const fs::path exports = place / "Exports";
    fs::create_directories(exports);
    // Even with the trailing slash, the message names the folder Exports.
    dialogs->panelAnswers.push_back(std::vector<std::string>{exports.native() + "/"});
    // save takes row ids as upper-case text. Only the second row is saved and marked, so unsaved
    // results remain.
    model.save({model.files()[1].id.upperText()});
    waitIdle(model);
    EXPECT_EQ(model.message(),
              "Saved 1 file to Exports. Temporary previews will be removed when you leave.");
    EXPECT_EQ(statuses(model), (QStringList{"Ready to preview · 1 file", "Saved"}));
    EXPECT_TRUE(model.hasUnsaved());
}

TEST_F(ConverterModelTest, ALegalNameOfAnyLengthConvertsAndSaves) {
    // 246 characters: "-converted" would take the result's name past 255 bytes.
    const std::string stem(242, 'n');
    ConverterModel model;
    convertAll(model, ConvertGroup::images, {picture(stem + ".png")}, "jpg");
    EXPECT_EQ(statuses(model), QStringList{"Ready to preview · 1 file"});
    ASSERT_EQ(model.results().size(), 1u);
    const std::string shortened = std::string(241, 'n') + "-converted";
    // 242 + 10 + 4 would be 256 bytes, so one stem character goes: 241 + 10 + 4 = 255.
    EXPECT_EQ(model.results()[0].filename(), shortened + ".jpg");
    // The shortened result still holds the 40-pixel-wide picture.
    EXPECT_EQ(test::decode(model.results()[0]).width, 40);

    // Saved beside a file of that name: the numbered copy fits as well.
    const fs::path exports = place / "Exports";
    fs::create_directories(exports);
    // With the name taken in the target folder, the copy is numbered and shortened again to the
    // "-convert-2.jpg" form unique gives. The existing file keeps its content.
    test::writeFile(exports / (shortened + ".jpg"), "taken");
    dialogs->panelAnswers.push_back(std::vector<std::string>{exports.native()});
    model.saveAll();
    waitIdle(model);
    EXPECT_EQ(model.message(),
              "Saved 1 file to Exports. Temporary previews will be removed when you leave.");
    const fs::path copy = exports / (std::string(241, 'n') + "-convert-2.jpg");
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(test::readFile(copy), test::readFile(model.results()[0]));
    EXPECT_EQ(test::readFile(exports / (shortened + ".jpg")), "taken");
}

TEST_F(ConverterModelTest, AResultTellsTheFolderOfItsInput) {
    const fs::path home = qEnvironmentVariable("HOME").toStdString();
    const fs::path lake = home / "Lake" / "same.png";
    fs::create_directories(lake.parent_path());
    fs::create_directories(place / "Hills");
    test::writePng(test::filled(40, 30, test::red), lake);
    const fs::path hills = picture("Hills/same.png", test::blue);

    ConverterModel model;
    convertAll(model, ConvertGroup::pdf, {lake, hills});
    ASSERT_EQ(model.results().size(), 2u);
    // An input under HOME is shown with "~" in place of the home folder, and any other input as
    // its full path. A path that is not a result gives an empty string.
    EXPECT_EQ(model.inputFolder(qt(model.results()[0])), "~/Lake");
    EXPECT_EQ(model.inputFolder(qt(model.results()[1])), qt(place / "Hills"));
    EXPECT_EQ(model.inputFolder(qt(place / "elsewhere.pdf")), "");

    // One combined PDF of both: no one folder is its input's.
    model.clear();
    answer(model, discardPreviews);
    model.setCombine(true);
    model.add({lake, hills});
    model.convert();
    waitIdle(model);
    ASSERT_EQ(model.results().size(), 1u);
    // A combined result has several inputs, so it names no folder.
    EXPECT_EQ(model.inputFolder(qt(model.results()[0])), "");
}

TEST_F(ConverterModelTest, ASessionThatCannotBeMadeIsReported) {
    // The per-user temporary folder holds a session base that someone else could write to.
    const std::string saved = std::getenv("TMPDIR");
    setenv("TMPDIR", place.path().c_str(), 1);
    // The session base lives inside TMPDIR, named after the effective user id. Once made writable
    // by everyone, it must be refused.
    const fs::path base = place / ("QIVO-Converter-Sessions-" + std::to_string(geteuid()));
    fs::create_directories(base);
    fs::permissions(base, fs::perms::all);
    ConverterModel model;
    model.select(ConvertGroup::images);
    model.add({picture("one.png")});
    model.convert();
    // TMPDIR is put back as soon as convert has tried, before any check, so later tests use the
    // real temporary folder.
    setenv("TMPDIR", saved.c_str(), 1);
    // The refusal happens inside convert: no run starts and the row stays Ready.
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.message(), "Temporary folder is not safe.");
    EXPECT_EQ(statuses(model), QStringList{kReady});
}

TEST_F(ConverterModelTest, AFailedSaveMarksNoRowAndAFailedCombineLeavesNothing) {
    ConverterModel model;
    convertAll(model, ConvertGroup::images, {picture("one.png"), picture("two.png")});
    fs::remove(model.files()[1].outputs[0]);  // the first copy is made, the second cannot be
    const fs::path exports = place / "Exports";
    fs::create_directories(exports);
    dialogs->panelAnswers.push_back(std::vector<std::string>{exports.native()});
    // One copy reached Exports, but a save that does not complete marks no row Saved, and the
    // results stay unsaved.
    model.saveAll();
    waitIdle(model);
    EXPECT_EQ(model.message(),
              "Could not save all files: Preview file is no longer available. Convert again.");
    EXPECT_TRUE(fs::exists(exports / "one-converted.png"));
    EXPECT_EQ(statuses(model),
              (QStringList{"Ready to preview · 1 file", "Ready to preview · 1 file"}));
    EXPECT_TRUE(model.hasUnsaved());

    // A combined PDF whose second image cannot be read: no combined file, nothing half-written.
    test::writeFile(place / "broken.png", "not a picture");
    // Entering the PDF group asks because of the unsaved results, and discarding lets the switch
    // happen.
    model.select(ConvertGroup::pdf);
    answer(model, discardPreviews);
    model.setCombine(true);
    model.add({picture("a.png"), place / "broken.png"});
    model.convert();
    waitIdle(model);
    // A failed combined run reports the failing input by its quoted name and leaves every row
    // Ready.
    EXPECT_EQ(model.message(),
              "\u201Cbroken.png\u201D: Cannot read this image. Use a supported image file.");
    EXPECT_EQ(statuses(model), (QStringList{kReady, kReady}));
    // Lists the names left in a session folder. After a failed combine only the lease file should
    // remain.
    const auto leftIn = [](const fs::path& session) {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(session))
            left.push_back(entry.path().filename());
        return left;
    };
    EXPECT_EQ(leftIn(model.sessionFolder().value()), std::vector<std::string>{".lease"});

    // A PDF among the pictures is refused as a whole, never drawn as a page of the result.
    {
        const auto writer = platform::media().writePdf((place / "pages.pdf").native());
        for (int i = 0; i < 3; ++i)
            writer->addPage(test::filled(20, 30, test::blue));
        writer->finish();
    }
    model.clear();
    // The PDF in the middle fails the whole combined run: progress stays 0 and nothing made from
    // c.png or d.png is kept.
    model.add({picture("c.png"), place / "pages.pdf", picture("d.png")});
    model.convert();
    waitIdle(model);
    EXPECT_EQ(
        model.message(),
        "\u201Cpages.pdf\u201D: This is already a PDF. Choose PNG or JPEG to export its pages.");
    EXPECT_EQ(statuses(model), (QStringList{kReady, kReady, kReady}));
    EXPECT_DOUBLE_EQ(model.progress(), 0.0);
    EXPECT_TRUE(model.results().empty());
    EXPECT_EQ(leftIn(model.sessionFolder().value()), std::vector<std::string>{".lease"});
}

TEST_F(ConverterModelTest, QualityReachesTheJpegEncoder) {
    // Noise, so that the quality shows in the size.
    platform::Bitmap noise = test::filled(64, 64, test::red);
    // Each byte is the top byte of a linear congruential step. Every fourth byte, the alpha, is
    // kept at 255 so the picture stays opaque.
    std::uint32_t seed = 1;
    for (size_t i = 0; i < noise.rgba.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        noise.rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(seed >> 24);
    }
    test::writePng(noise, place / "noise.png");
    // Each quality gets its own model, and setQuality is called before the conversion.
    auto sizeAt = [&](double quality) {
        ConverterModel model;
        model.setQuality(quality);
        convertAll(model, ConvertGroup::images, {place / "noise.png"}, "jpg");
        return fs::file_size(model.files().at(0).outputs.at(0));
    };
    // Random colours compress poorly, so lower quality must give a smaller JPEG.
    EXPECT_LT(sizeAt(0.3), sizeAt(1.0));
}

TEST_F(ConverterModelTest, ARunNeverMakesAVanishedSessionFolderAgain) {
    ConverterModel model;
    model.select(ConvertGroup::images);
    model.add({picture("one.png"), picture("two.png")});
    model.convert();
    const fs::path session = model.sessionFolder().value();
    fs::remove_all(session);  // swept, or removed by hand, while the first row converts
    waitIdle(model);
    EXPECT_FALSE(fs::exists(session)) << "made again outside its lease";
    const QString second = statuses(model).at(1);
    // The second row then fails to make its folder, and its status carries the system's error
    // text.
    EXPECT_TRUE(second.startsWith("Could not create")) << second.toStdString();
    EXPECT_TRUE(second.contains("No such file or directory")) << second.toStdString();
}

TEST(ConverterTexts, TheSavedMessageNamesTheFolderOrTheRoot) {
    // folderName keeps the root as "/" and otherwise takes the last component, ignoring a trailing
    // slash.
    EXPECT_EQ(folderName("/"), "/");
    EXPECT_EQ(folderName("/home/ana/Exports"), "Exports");
    EXPECT_EQ(folderName("/home/ana/Exports/"), "Exports");
}

TEST_F(ConverterModelTest, ConvertWithoutGroupOrFilesDoesNothing) {
    ConverterModel model;
    // convert with no group, then with a group but no files, starts nothing: no run, no session
    // folder, no question.
    model.convert();
    model.select(ConvertGroup::images);
    model.convert();
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.sessionFolder().has_value());
    EXPECT_FALSE(model.asking());
}
