#include "converter/ui/converter_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThreadPool>
#include <filesystem>

#include <unistd.h>

#include "converter/ui/texts.h"
#include "platform/pdf.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/converter/ui/converter_run_fixture.h"
#include "tests/support/qt_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::TempFolder;

namespace {

const QString kReady = "Ready";

class ConverterModelTest : public test::ConverterRunFixture {
protected:
    fs::path picture(const std::string& name, test::Rgba colour = test::red) {
        const fs::path path = place / name;
        test::writePng(test::filled(40, 30, colour), path);
        return path;
    }

    // A model in `group` with `inputs`, converted, with results waiting to be saved.
    void convertAll(ConverterModel& model, ConvertGroup group, const std::vector<fs::path>& inputs,
                    const QString& format = {}) {
        model.select(group);
        if (!format.isEmpty())
            model.setFormat(format);
        model.add(inputs);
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

    model.add({picture("a.png")});
    model.setCombine(true);
    model.select(ConvertGroup::audio);
    EXPECT_EQ(model.groupName(), "Audio");
    EXPECT_EQ(model.format(), "wav");
    EXPECT_TRUE(model.files().empty());
    EXPECT_EQ(model.message(), "WAV, AIFF, M4A, CAF · local audio");
    EXPECT_FALSE(model.combine());
    model.leave();
    EXPECT_FALSE(model.group().has_value());
    EXPECT_TRUE(dialogs->alerts.empty());
}

TEST_F(ConverterModelTest, AddsEachRegularFileOnce) {
    const fs::path photo = picture("photo.png");
    fs::create_directory_symlink(place.path(), place / "link");
    fs::create_directories(place / "folder");
    ConverterModel model;
    model.select(ConvertGroup::images);
    model.add({photo, photo, place / "link/photo.png", place / "folder", place / "missing.png"});
    ASSERT_EQ(model.files().size(), 1u);
    EXPECT_EQ(model.files()[0].url, photo);
    EXPECT_EQ(model.files()[0].status, kReady);
    model.add({place / "link/photo.png"});
    EXPECT_EQ(model.files().size(), 1u);

    model.add({picture("second.png")});
    model.reorder(0, 1);
    EXPECT_EQ(model.files()[0].url.filename(), "second.png");
    model.remove(0);
    ASSERT_EQ(model.files().size(), 1u);
    EXPECT_EQ(model.files()[0].url, photo);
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
    const QStringList rows = statuses(model);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], "Ready to preview · 1 file");
    EXPECT_EQ(rows[1], "Cannot read this image. Use a supported image file.");
    EXPECT_EQ(rows[2], "Ready to preview · 1 file");
    EXPECT_EQ(model.message(),
              "Converted 2 of 3. Preview the results, then save the copies you want to keep. "
              "Unsaved results are temporary.");
    EXPECT_DOUBLE_EQ(model.progress(), 1.0);
    EXPECT_GE(progress.count(), 4);

    const fs::path session = model.sessionFolder().value();
    const auto& first = model.files()[0];
    EXPECT_EQ(first.outputs,
              std::vector<fs::path>{session / first.id.upperText() / "one-converted.jpg"});
    EXPECT_TRUE(fs::exists(first.outputs[0]));
    EXPECT_FALSE(fs::exists(session / model.files()[1].id.upperText()))
        << "failed row's folder removed";
    EXPECT_TRUE(model.hasUnsaved());
    EXPECT_EQ(model.results().size(), 2u);
}

TEST_F(ConverterModelTest, PdfPagesAndCombinedAndSeparatePdfs) {
    {
        platform::PdfWriter writer((place / "doc.pdf").native());
        for (int i = 0; i < 3; ++i)
            writer.addPage(test::filled(20, 30, test::blue));
        writer.finish();
    }
    ConverterModel model;
    convertAll(model, ConvertGroup::pdf, {place / "doc.pdf"}, "png");
    EXPECT_EQ(statuses(model), QStringList{"Ready to preview · 3 files"});
    EXPECT_EQ(model.files()[0].outputs.size(), 3u);

    const std::vector<fs::path> images = {picture("a.png"), picture("b.png", test::green)};
    dialogs->alertAnswers.push_back(platform::firstButton + 1);  // discard the pages
    model.setFormat("pdf");
    model.clear();
    model.setCombine(true);
    model.add(images);
    model.convert();
    waitIdle(model);
    EXPECT_EQ(statuses(model), (QStringList{"Ready to preview", "Ready to preview"}));
    ASSERT_EQ(model.results().size(), 1u);
    const fs::path combined = model.results()[0];
    EXPECT_EQ(combined, model.sessionFolder().value() / "QIVO-Combined.pdf");
    EXPECT_EQ(platform::PdfDocument(combined.native()).pageCount(), 2);
    EXPECT_EQ(model.message(),
              "Converted 2 of 2. Preview the results, then save the copies you want to keep. "
              "Unsaved results are temporary.");

    dialogs->alertAnswers.push_back(platform::firstButton + 1);
    model.setCombine(false);
    model.clear();
    model.add(images);
    model.convert();
    waitIdle(model);
    ASSERT_EQ(model.results().size(), 2u);
    for (const auto& row : model.files()) {
        ASSERT_EQ(row.outputs.size(), 1u);
        EXPECT_EQ(row.outputs[0].parent_path().filename(), row.id.upperText());
        EXPECT_EQ(platform::PdfDocument(row.outputs[0].native()).pageCount(), 1);
    }
    EXPECT_EQ(model.files()[0].outputs[0].filename(), "a-converted.pdf");
}

TEST_F(ConverterModelTest, TheLeaveQuestionSavesDiscardsOrCancels) {
    ConverterModel model;
    convertAll(model, ConvertGroup::images, {picture("one.png")});
    const fs::path session = model.sessionFolder().value();
    const auto results = model.results();

    model.setFormat("png");  // the same format: never asks
    EXPECT_TRUE(dialogs->alerts.empty());

    dialogs->alertAnswers.push_back(platform::firstButton + 2);  // Cancel
    model.setFormat("jpg");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].title, "Save your converted files?");
    EXPECT_EQ(
        dialogs->alerts[0].text,
        "Unsaved previews are temporary and will be deleted if you leave. Your original files "
        "will stay untouched.");
    EXPECT_EQ(dialogs->alerts[0].buttons,
              (std::vector<std::string>{"Save results", "Discard previews", "Cancel"}));
    EXPECT_EQ(model.format(), "png");
    EXPECT_EQ(model.results(), results);
    EXPECT_TRUE(fs::exists(session));

    dialogs->alertAnswers.push_back(platform::firstButton);  // Save results: asks for a folder
    model.setFormat("jpg");
    EXPECT_EQ(model.format(), "png");
    ASSERT_EQ(dialogs->panels.size(), 1u);  // cancelled by the script: nothing changes
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(fs::exists(session));

    dialogs->alertAnswers.push_back(platform::firstButton + 1);  // Discard previews
    model.setFormat("jpg");
    EXPECT_EQ(model.format(), "jpg");
    EXPECT_FALSE(fs::exists(session));
    EXPECT_EQ(statuses(model), QStringList{kReady});
    EXPECT_TRUE(model.files()[0].outputs.empty());
    EXPECT_FALSE(model.sessionFolder().has_value());
    EXPECT_TRUE(model.canLeave()) << "nothing left to lose";
    EXPECT_EQ(dialogs->alerts.size(), 3u);
}

TEST_F(ConverterModelTest, BusyRefusesChangesAndIgnoresDrops) {
    ConverterModel model;
    model.select(ConvertGroup::images);
    model.add({picture("one.png"), picture("two.png")});
    model.convert();
    ASSERT_TRUE(model.busy());
    EXPECT_EQ(model.message(), "Converting privately on your Mac…");
    model.add({picture("three.png")});
    EXPECT_EQ(model.files().size(), 2u);
    EXPECT_FALSE(model.canLeave());
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].title, "A conversion or save is in progress");
    EXPECT_EQ(dialogs->alerts[0].text,
              "Please wait for it to finish before closing or starting another task.");
    EXPECT_TRUE(dialogs->alerts[0].buttons.empty());
    model.clear();
    EXPECT_EQ(model.files().size(), 2u);
    waitIdle(model);
    EXPECT_EQ(statuses(model),
              (QStringList{"Ready to preview · 1 file", "Ready to preview · 1 file"}));
}

TEST_F(ConverterModelTest, SavesCopiesWithoutReplacingAnything) {
    ConverterModel model;
    convertAll(model, ConvertGroup::images, {picture("one.png"), picture("two.png")});
    const fs::path exports = place / "Exports";
    fs::create_directories(exports);
    test::writeFile(exports / "one-converted.png", "the user's own file");

    model.saveAll();  // the folder panel is cancelled
    ASSERT_EQ(dialogs->panels.size(), 1u);
    EXPECT_TRUE(dialogs->panels[0].chooseFolders);
    EXPECT_FALSE(dialogs->panels[0].chooseFiles);
    EXPECT_TRUE(dialogs->panels[0].canCreateFolders);
    EXPECT_EQ(dialogs->panels[0].prompt, "Save results");
    EXPECT_EQ(dialogs->panels[0].message,
              "Choose where to save your converted files. Existing files will not be replaced.");
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(model.hasUnsaved());
    const QString converted = model.message();

    dialogs->panelAnswers.push_back(std::vector<std::string>{exports.native()});
    model.saveAll();
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.message(), "Saving your copies…");
    waitIdle(model);
    EXPECT_EQ(model.message(),
              "Saved 2 files to Exports. Temporary previews will be removed when you leave.");
    EXPECT_EQ(test::readFile(exports / "one-converted.png"), "the user's own file");
    EXPECT_TRUE(fs::exists(exports / "one-converted-2.png"));
    EXPECT_TRUE(fs::exists(exports / "two-converted.png"));
    EXPECT_EQ(statuses(model), (QStringList{"Saved", "Saved"}));
    EXPECT_FALSE(model.hasUnsaved());
    EXPECT_TRUE(model.canLeave());
    EXPECT_NE(converted, model.message());
}

// Panels answer when the user is done, on a later turn: one at a time, and an answer for
// results that went meanwhile, or for a model that went, does nothing.
TEST_F(ConverterModelTest, PanelsAnswerLater) {
    dialogs->holdPanels = true;
    const fs::path exports = place / "Exports";
    fs::create_directories(exports);
    {
        ConverterModel model;
        model.select(ConvertGroup::images);
        dialogs->panelAnswers.push_back(std::vector<std::string>{picture("one.png").native()});
        model.choose();
        model.choose();
        EXPECT_EQ(dialogs->panels.size(), 1u);
        EXPECT_TRUE(model.files().empty());
        ASSERT_TRUE(dialogs->answerHeldPanel());
        ASSERT_EQ(model.files().size(), 1u);

        model.convert();
        waitIdle(model);
        const fs::path session = model.sessionFolder().value();
        dialogs->panelAnswers.push_back(std::vector<std::string>{exports.native()});
        model.saveAll();
        model.saveAll();
        EXPECT_EQ(dialogs->panels.size(), 2u);
        model.clearResults();  // as the end of the program does while the panel is open
        ASSERT_TRUE(dialogs->answerHeldPanel());
        EXPECT_FALSE(model.busy());
        EXPECT_FALSE(fs::exists(session));
        EXPECT_TRUE(fs::is_empty(exports));

        model.choose();  // left open while the model goes
    }
    dialogs->panelAnswers.push_back(std::vector<std::string>{picture("two.png").native()});
    EXPECT_TRUE(dialogs->answerHeldPanel());
}

TEST_F(ConverterModelTest, SavingOneRowMarksOnlyThatRow) {
    ConverterModel model;
    convertAll(model, ConvertGroup::images, {picture("one.png"), picture("two.png")});
    const fs::path exports = place / "Exports";
    fs::create_directories(exports);
    dialogs->panelAnswers.push_back(std::vector<std::string>{exports.native() + "/"});
    model.save({model.files()[1].id.upperText()});
    waitIdle(model);
    EXPECT_EQ(model.message(),
              "Saved 1 file to Exports. Temporary previews will be removed when you leave.");
    EXPECT_EQ(statuses(model), (QStringList{"Ready to preview · 1 file", "Saved"}));
    EXPECT_TRUE(model.hasUnsaved());
}

TEST_F(ConverterModelTest, ASessionThatCannotBeMadeIsReported) {
    // The per-user temporary folder holds a session base that someone else could write to.
    const std::string saved = std::getenv("TMPDIR");
    setenv("TMPDIR", place.path().c_str(), 1);
    const fs::path base = place / ("QIVO-Converter-Sessions-" + std::to_string(geteuid()));
    fs::create_directories(base);
    fs::permissions(base, fs::perms::all);
    ConverterModel model;
    model.select(ConvertGroup::images);
    model.add({picture("one.png")});
    model.convert();
    setenv("TMPDIR", saved.c_str(), 1);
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
    dialogs->alertAnswers.push_back(platform::firstButton + 1);  // discard the results
    model.select(ConvertGroup::pdf);
    model.setCombine(true);
    model.add({picture("a.png"), place / "broken.png"});
    model.convert();
    waitIdle(model);
    EXPECT_EQ(model.message(), "Cannot read this image. Use a supported image file.");
    EXPECT_EQ(statuses(model), (QStringList{kReady, kReady}));
    const fs::path session = model.sessionFolder().value();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(session))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{".lease"});
}

TEST_F(ConverterModelTest, QualityReachesTheJpegEncoder) {
    // Noise, so that the quality shows in the size.
    platform::Bitmap noise = test::filled(64, 64, test::red);
    std::uint32_t seed = 1;
    for (size_t i = 0; i < noise.rgba.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        noise.rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(seed >> 24);
    }
    test::writePng(noise, place / "noise.png");
    auto sizeAt = [&](double quality) {
        ConverterModel model;
        model.setQuality(quality);
        convertAll(model, ConvertGroup::images, {place / "noise.png"}, "jpg");
        return fs::file_size(model.files().at(0).outputs.at(0));
    };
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
    EXPECT_TRUE(second.startsWith("Could not create")) << second.toStdString();
    EXPECT_TRUE(second.contains("No such file or directory")) << second.toStdString();
}

TEST(ConverterTexts, TheSavedMessageNamesTheFolderOrTheRoot) {
    EXPECT_EQ(folderName("/"), "/");
    EXPECT_EQ(folderName("/home/ana/Exports"), "Exports");
    EXPECT_EQ(folderName("/home/ana/Exports/"), "Exports");
}

TEST_F(ConverterModelTest, ConvertWithoutGroupOrFilesDoesNothing) {
    ConverterModel model;
    model.convert();
    model.select(ConvertGroup::images);
    model.convert();
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.sessionFolder().has_value());
    EXPECT_TRUE(dialogs->alerts.empty());
}
