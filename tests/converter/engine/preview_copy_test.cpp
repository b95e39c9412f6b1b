/*
 * Tests makePreviewCopy and previewCopyKind. Word-processing results (rtf, doc, docx and odt, in
 * any letter case) are rendered to a hidden PDF beside them, and other results come back
 * unchanged. Results are made with converter::convert, checked with pdftotext and by listing their
 * folder, and sandboxing is checked with a loopback listener and a canary file's access time.
 */
#include "converter/engine/preview_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "converter/engine/convert_group.h"
#include "converter/engine/converter.h"
#include "tests/converter/engine/image_fixtures.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::messageOf;
using qivo::test::TempFolder;

namespace {

// A set makes comparing folder contents independent of the order directory_iterator yields them
// in.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.insert(entry.path().filename().native());
    return found;
}

// A failed stat records a test failure but still returns the zeroed struct, so the caller goes on.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

}  // namespace

TEST(PreviewCopy, ADocumentIsRenderedOnceToAHiddenPdfBesideIt) {
    TempFolder place;
    test::writeFile(place / "letter.txt", "Dear reader,\nthe preview shows these words.\n");
    const fs::path row = place / "row";
    fs::create_directory(row);
    const fs::path result = row / "letter-converted.docx";
    converter::convert(place / "letter.txt", result, ConvertGroup::documents, "docx", 0.9);

    const fs::path copy = makePreviewCopy(result);
    // The copy is named "." + the result's file name + ".preview.pdf", in the same folder.
    EXPECT_EQ(copy, row / ".letter-converted.docx.preview.pdf");
    EXPECT_EQ(names(row), (std::set<std::string>{"letter-converted.docx",
                                                 ".letter-converted.docx.preview.pdf"}));
    const auto text = test::tool("pdftotext", {copy.native(), "-"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("the preview shows these words."), std::string::npos) << text.out;

    // Asked again (the sheet reopened), the same file is shown without rendering it again.
    const struct stat first = statOf(copy);
    EXPECT_EQ(makePreviewCopy(result), copy);
    const struct stat again = statOf(copy);
    // The same inode and the same nanosecond modification time show that the copy was neither
    // replaced nor rewritten.
    EXPECT_EQ(again.st_ino, first.st_ino);
    EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
}

TEST(PreviewCopy, AResultWithTheLongestNameStillGetsItsStandIn) {
    TempFolder place;
    const std::string stem(240, 'l');
    test::writeFile(place / (stem + ".txt"), "A long name.\n");
    const fs::path row = place / "row";
    fs::create_directory(row);
    // 240 + "-converted.docx" (15 bytes) gives 255 bytes, so the usual "." + name + ".preview.pdf"
    // pattern would be too long; the copy must get a shortened name that still starts with the dot
    // and the stem.
    const fs::path result = row / (stem + "-converted.docx");  // 255 bytes
    converter::convert(place / (stem + ".txt"), result, ConvertGroup::documents, "docx", 0.9);

    const fs::path copy = makePreviewCopy(result);
    EXPECT_EQ(copy.parent_path(), row);
    EXPECT_LE(copy.filename().native().size(), 255u);
    EXPECT_TRUE(copy.filename().native().starts_with(".lll")) << copy;
    EXPECT_EQ(names(row), (std::set<std::string>{result.filename(), copy.filename()}));
    const auto text = test::tool("pdftotext", {copy.native(), "-"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("A long name."), std::string::npos) << text.out;
}

TEST(PreviewCopy, ADocumentThatCannotBeRenderedSaysWhyAndLeavesNothing) {
    TempFolder place;
    test::writeFile(place / "broken.odt", "PK\x03\x04 not a document at all");
    const std::string message = messageOf([&] { makePreviewCopy(place / "broken.odt"); });
    EXPECT_NE(message, "<no error>");
    EXPECT_NE(message.find("broken.odt"), std::string::npos) << message;
    // After a failed render, only the input remains: no half-written PDF is left behind.
    EXPECT_EQ(names(place.path()), std::set<std::string>{"broken.odt"});

    // A result that went away: the document tool's own sentence.
    EXPECT_NE(messageOf([&] { makePreviewCopy(place / "gone.rtf"); }).find("gone.rtf"),
              std::string::npos);
}

TEST(PreviewCopy, TheDocumentToolRendersInTheSandbox) {
    // A result keeps what its input named: a picture on a server and a file beside it.
    TempFolder place;
    test::LoopbackListener listener;
    const fs::path canary = place / "canary.png";
    test::writePng(test::filled(8, 8, test::green), canary);
    // Sets the canary's access time one day back and leaves its modification time alone
    // (UTIME_OMIT); the last check fails if the renderer reads the file and the access time moves.
    const timespec times[2] = {{::time(nullptr) - 86400, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, canary.c_str(), times, 0), 0);
    const fs::path row = place / "row";
    fs::create_directory(row);
    // The RTF has two INCLUDEPICTURE fields, one pointing at the listener's loopback port and one
    // at the canary's path, followed by the words the PDF must still contain.
    test::writeFile(row / "notes-converted.rtf",
                    "{\\rtf1\\ansi{\\field{\\*\\fldinst{INCLUDEPICTURE \"http://127.0.0.1:" +
                        std::to_string(listener.port()) +
                        "/remote.png\"}}{\\fldrslt{}}}{\\field{\\*\\fldinst{INCLUDEPICTURE \"" +
                        canary.native() + "\"}}{\\fldrslt{}}}\\par Sandboxed words\\par}");

    const fs::path copy = makePreviewCopy(row / "notes-converted.rtf");
    const auto text = test::tool("pdftotext", {copy.native(), "-"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Sandboxed words"), std::string::npos) << text.out;
    // No connection may reach the listener, which shows the renderer made no network request.
    EXPECT_EQ(listener.connections(), 0);
    EXPECT_EQ(statOf(canary).st_atim.tv_sec, times[0].tv_sec) << "the canary was read";
}

TEST(PreviewCopy, OtherResultsAreShownAsTheyAre) {
    TempFolder place;
    test::writePng(test::filled(4, 4, test::red), place / "a.png");
    // None of these kinds gets a copy: makePreviewCopy returns the path unchanged and creates
    // nothing, even for names that do not exist.
    for (const char* name : {"a.png", "b.WAV", "c.html", "d.txt", "e.pdf", "f.mov", "g.caf"}) {
        EXPECT_EQ(previewCopyKind(place / name), PreviewCopyKind::none) << name;
        EXPECT_EQ(makePreviewCopy(place / name), place / name) << name;
    }
    EXPECT_EQ(names(place.path()), std::set<std::string>{"a.png"});
    // The kind is decided from the extension alone, regardless of letter case, so bare names
    // without a folder are enough.
    for (const char* name : {"a.RTF", "a.doc", "a.docx", "a.odt"})
        EXPECT_EQ(previewCopyKind(name), PreviewCopyKind::pdf) << name;
}
