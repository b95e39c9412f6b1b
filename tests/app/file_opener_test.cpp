// The files a start names: the group that converts them all is entered and they are added in
// their order, as a drop adds them; what cannot be added is named in one sentence, with why.

#include "app/file_opener.h"

#include <gtest/gtest.h>

#include <QImage>

#include "converter/ui/converter_model.h"
#include "tests/support/qt_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;

namespace {

class FileOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialogs = &test::installScriptedDialogs();
        for (const char* name : {"one.png", "two.JPG", "three.heic", "report.pdf", "tone.wav",
                                 "letter.docx", "notes.md"})
            test::writeFile(place / name, "content");
        fs::create_directories(place / "Photos");
    }

    QStringList named(std::initializer_list<const char*> names) const {
        QStringList paths;
        for (const char* name : names)
            paths << QString::fromStdString((place / name).string());
        return paths;
    }

    std::vector<fs::path> rows() const {
        std::vector<fs::path> urls;
        for (const auto& row : model.files())
            urls.push_back(row.url.filename());
        return urls;
    }

    test::TempFolder place;
    test::ScriptedDialogs* dialogs = nullptr;
    ConverterModel model;
};

TEST_F(FileOpenerTest, TheGroupThatConvertsEveryFileIsEntered) {
    struct Case {
        std::initializer_list<const char*> files;
        std::optional<ConvertGroup> group;
        std::vector<fs::path> rows;
        QString message;
    };
    const Case cases[] = {
        {{"one.png", "two.JPG", "three.heic"},
         ConvertGroup::images,
         {"one.png", "two.JPG", "three.heic"},
         "PNG, JPEG, HEIC, TIFF, GIF, BMP and more"},
        {{"report.pdf", "one.png", "two.JPG"},
         ConvertGroup::pdf,
         {"report.pdf", "one.png", "two.JPG"},
         "Images to PDF \u00B7 every PDF page to images"},
        {{"tone.wav", "letter.docx"},
         std::nullopt,
         {},
         "Not added: no one group converts \u201Ctone.wav\u201D and \u201Cletter.docx\u201D "
         "together."},
        {{"notes.md"}, std::nullopt, {}, "Not added: no group converts \u201Cnotes.md\u201D."},
        {{"one.png", "gone.png", "Photos"},
         ConvertGroup::images,
         {"one.png"},
         "Not added: \u201Cgone.png\u201D does not exist; \u201CPhotos\u201D is a folder."},
        {{"gone.png", "missing.pdf"},
         std::nullopt,
         {},
         "Not added: \u201Cgone.png\u201D and \u201Cmissing.pdf\u201D do not exist."},
    };
    for (const auto& c : cases) {
        model.leave();
        model.setMessage({});
        model.setNotice({});
        openFiles(model, named(c.files));
        SCOPED_TRACE(named(c.files).join(' ').toStdString());
        EXPECT_EQ(model.group(), c.group);
        EXPECT_EQ(rows(), c.rows);
        // In a group, its status line says it; on the overview, the notice.
        EXPECT_EQ(c.group ? model.message() : model.notice(), c.message);
        EXPECT_EQ(c.group ? model.notice() : model.message(), "");
    }
    EXPECT_FALSE(model.question()) << "a question was asked";
}

TEST_F(FileOpenerTest, MoreFilesJoinTheWorkspaceOrStayOutOfIt) {
    openFiles(model, named({"one.png"}));
    openFiles(model, named({"two.JPG", "one.png"}));  // a file already listed is not doubled
    EXPECT_EQ(rows(), (std::vector<fs::path>{"one.png", "two.JPG"}));

    // Files of another kind enter their group (nothing unsaved: no question) …
    openFiles(model, named({"tone.wav"}));
    EXPECT_EQ(model.group(), ConvertGroup::audio);
    EXPECT_EQ(rows(), std::vector<fs::path>{"tone.wav"});
    // … and files no one group converts leave the workspace as it is, saying why.
    openFiles(model, named({"notes.md", "one.png"}));
    EXPECT_EQ(model.group(), ConvertGroup::audio);
    EXPECT_EQ(rows(), std::vector<fs::path>{"tone.wav"});
    EXPECT_EQ(model.message(),
              "Not added: no one group converts \u201Cnotes.md\u201D and "
              "\u201Cone.png\u201D together.");
    openFiles(model, {"https://example.invalid/a.png"});
    EXPECT_EQ(model.message(),
              "Not added: \u201Chttps://example.invalid/a.png\u201D is not a "
              "file on this computer.");
    EXPECT_FALSE(model.question()) << "a question was asked";
}

// The group's chooser offers the kinds of file the group converts, then all files.
TEST_F(FileOpenerTest, TheChooserOffersTheGroupsKindsOfFile) {
    model.select(ConvertGroup::images);
    model.choose();
    ASSERT_EQ(dialogs->panels.size(), 1u);
    ASSERT_EQ(dialogs->panels[0].filters.size(), 1u);
    const auto& filter = dialogs->panels[0].filters[0];
    EXPECT_EQ(filter.name, "Images");
    EXPECT_EQ(filter.patterns.front(), "*.png");
    EXPECT_NE(std::find(filter.patterns.begin(), filter.patterns.end(), "*.heic"),
              filter.patterns.end());
}

// Over unsaved results, entering another group and adding are one action: one question, and
// the files come in only when the answer lets the results go.
TEST_F(FileOpenerTest, OverUnsavedResultsOneQuestionComesFirst) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((place / "picture.png").string())));
    constexpr int discardPreviews = 1, cancel = 2;
    for (const int answer : {cancel, discardPreviews}) {
        model.clearResults();
        model.select(ConvertGroup::images);
        model.add({place / "picture.png"});
        model.convert();
        ASSERT_TRUE(test::waitUntil([this] { return !model.busy(); }));
        ASSERT_TRUE(model.hasUnsaved());

        openFiles(model, named({"tone.wav", "gone.wav"}));
        ASSERT_TRUE(model.question());
        EXPECT_EQ(model.question()->title, "Save your converted files?");
        EXPECT_EQ(model.group(), ConvertGroup::images) << "entered before the answer";
        model.answer(answer);
        EXPECT_FALSE(model.question()) << "asked twice";
        if (answer == cancel) {
            EXPECT_EQ(model.group(), ConvertGroup::images);
            EXPECT_EQ(rows(), std::vector<fs::path>{"picture.png"});
            EXPECT_TRUE(model.hasUnsaved());
        } else {
            EXPECT_EQ(model.group(), ConvertGroup::audio);
            EXPECT_EQ(rows(), std::vector<fs::path>{"tone.wav"});
            EXPECT_EQ(model.message(), "Not added: \u201Cgone.wav\u201D does not exist.");
            EXPECT_FALSE(model.hasUnsaved());
        }
    }
}

}  // namespace
