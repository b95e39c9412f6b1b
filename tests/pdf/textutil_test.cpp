#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/document_service.h"
#include "platform/system.h"
#include "tests/pdf/document_tool.h"
#include "tests/support/test_support.h"

namespace qivo::platform {
namespace {

namespace fs = std::filesystem;
using test::convertDocument;
using test::documentLeftovers;
using test::ScopedEnv;
using test::TempFolder;

// Letters outside ASCII from several languages, which must survive every conversion.
const std::string accented =
    "Crème brûlée à la façade naïve\nÅngström señor œuvre Ærø\nZürich Kraków İstanbul\n";

// A stand-in for LibreOffice that never finishes, in a folder of its own.
fs::path hangingOffice(const TempFolder& folder) {
    fs::create_directory(folder / "bin");
    // Backgrounding sleep and waiting on it leaves two processes, the shell and the sleep, for the
    // tool to end.
    test::writeFile(folder / "bin" / "soffice", "#!/bin/sh\nsleep 300 &\nwait\n");
    chmod((folder / "bin" / "soffice").c_str(), 0755);
    return folder / "bin";
}

// A stand-in for LibreOffice that describes the sandbox it runs in: started by the document
// service (with a profile in the exchange folder) it leaves the description beside the profile
// and gives up, so the tool starts one of its own; started by the tool, the description is the
// converted document.
fs::path describingOffice(const TempFolder& folder) {
    fs::create_directory(folder / "bin");
    test::writeFile(folder / "bin" / "soffice", R"sh(#!/bin/sh
describe() {
    grep -E '^(Cap(Inh|Prm|Eff|Bnd|Amb)|NoNewPrivs):' /proc/self/status
    unshare --user true 2>/dev/null && echo user-namespace-made
    awk '$5 == "/proc/sys" { split($6, o, ","); print "kernel settings " o[1] }' /proc/self/mountinfo
}
for arg; do
    case $arg in -env:UserInstallation=file://*) profile=${arg#-env:UserInstallation=file://} ;; esac
    [ "$previous" = --outdir ] && out=$arg
    previous=$arg
done
if [ -n "$out" ]; then describe > "$out/document.odt"; exit 0; fi
describe > "$(dirname "$profile")/sandbox-description"
exit 1
)sh");
    chmod((folder / "bin" / "soffice").c_str(), 0755);
    return folder / "bin";
}

TEST(Textutil, LibreOfficeHoldsNoPrivilegeInEitherOfItsSandboxes) {
    TempFolder folder;
    test::writeFile(folder / "a.txt", "words\n");
    const fs::path bin = describingOffice(folder);
    fs::create_directory(folder / "tmp");
    ScopedEnv temporary("TMPDIR", folder / "tmp");
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    const ProcessResult result = convertDocument("odt", folder / "a.odt", folder / "a.txt");
    ASSERT_EQ(result.status, 0) << result.err;
    // The expected description has every capability mask empty and new privileges barred. The
    // user-namespace line is absent because none can be made, and /proc/sys is mounted read-only.
    const std::string expected =
        "CapInh:\t0000000000000000\nCapPrm:\t0000000000000000\nCapEff:\t0000000000000000\n"
        "CapBnd:\t0000000000000000\nCapAmb:\t0000000000000000\nNoNewPrivs:\t1\n"
        "kernel settings ro\n";
    // The tool's own LibreOffice wrote the description as its output, which the tool then saved as
    // a.odt.
    EXPECT_EQ(test::readFile(folder / "a.odt"), expected) << "the tool's own LibreOffice";
    // The service's LibreOffice wrote the description beside its profile, in the exchange folder,
    // and then failed, so the tool went on to start its own.
    EXPECT_EQ(test::readFile(documentExchangeFolder() + "/sandbox-description"), expected)
        << "the document service's LibreOffice";
}

TEST(Textutil, KeepsTheWordsThroughEveryFormat) {
    TempFolder folder;
    test::writeFile(folder / "start.txt", accented);
    fs::path current = folder / "start.txt";
    // Each step converts the previous step's output, so the words pass through docx, odt, rtf and
    // html before ending as plain text.
    for (const std::string ext : {"docx", "odt", "rtf", "html", "txt"}) {
        const fs::path next = folder / ("step." + ext);
        ProcessResult result = convertDocument(ext, next, current);
        ASSERT_EQ(result.status, 0) << ext << ": " << result.err;
        ASSERT_GT(fs::file_size(next), 0u) << ext;
        current = next;
    }
    const std::string text = test::readFile(current);
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << "a byte-order mark in the text output";
    for (const char* word : {"Crème", "brûlée", "façade", "naïve", "Ångström", "señor", "œuvre",
                             "Ærø", "Zürich", "Kraków", "İstanbul"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " missing from:\n" << text;
    // Conversions that succeed must also leave no private folders in TMPDIR.
    EXPECT_TRUE(documentLeftovers().empty());
}

TEST(Textutil, AFreshStartKeepsAProfileOfSettingsOnly) {
    // Without the document service, every file gets a LibreOffice of its own, which starts from
    // a kept copy of a clean profile.
    TempFolder folder;
    // The service is blocked first, on the folder that TMPDIR is about to name, so the tool starts
    // LibreOffice itself.
    test::blockDocumentService(folder / "tmp");
    ScopedEnv temporary("TMPDIR", folder / "tmp");
    test::writeFile(folder / "start.txt", accented);
    ProcessResult first = convertDocument("odt", folder / "first.odt", folder / "start.txt");
    ASSERT_EQ(first.status, 0) << first.err;

    // It must not remember what it converted, nor keep LibreOffice's logs.
    const fs::path kept = fs::path(std::getenv("XDG_CACHE_HOME")) / "qivo" / "textutil-profile";
    ASSERT_TRUE(fs::is_directory(kept / "user"));
    for (const auto& entry : fs::recursive_directory_iterator(kept)) {
        if (!entry.is_regular_file())
            continue;
        EXPECT_NE(entry.path().extension(), ".log") << entry.path();
        const std::string content = test::readFile(entry.path());
        EXPECT_EQ(content.find("start.txt"), std::string::npos) << entry.path();
        // Neither the input's name nor the test folder's name may appear in any kept file.
        EXPECT_EQ(content.find(folder.path().filename().string()), std::string::npos)
            << entry.path();
    }
    // The kept settings include the BlockUntrustedRefererLinks entry.
    EXPECT_NE(test::readFile(kept / "user" / "registrymodifications.xcu")
                  .find("BlockUntrustedRefererLinks"),
              std::string::npos);

    // A damaged copy is not fatal: the run starts from nothing and replaces it.
    fs::remove_all(kept / "user");
    // A plain file where the profile folder belongs makes the kept copy unusable.
    test::writeFile(kept / "user", "not a folder");
    ProcessResult again = convertDocument("docx", folder / "again.docx", folder / "start.txt");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::is_directory(kept / "user"));
    EXPECT_TRUE(documentLeftovers().empty());
}

TEST(Textutil, FailsWithOneSentenceAndNoOutput) {
    TempFolder folder;
    // Starts like the zip container of a real .docx, then nothing that makes sense.
    test::writeFile(folder / "corrupt.docx", std::string("PK\x03\x04", 4) + "garbage garbage");
    test::writeFile(folder / "fine.txt", accented);
    test::writeFile(folder / "taken.odt", "keep me");
    ::mkfifo((folder / "pipe.txt").c_str(), 0600);
    struct Case {
        std::string ext;
        fs::path input;
        fs::path output;
        std::string message;
    };
    // Each case pairs an input and an output with the exact message expected on standard error.
    // The quotes are U+201C and U+201D.
    const Case cases[] = {
        {"odt", folder / "corrupt.docx", folder / "corrupt.odt",
         "LibreOffice could not convert \u201Ccorrupt.docx\u201D to ODT: source file could not "
         "be loaded."},
        {"odt", folder / "missing.docx", folder / "missing.odt",
         "Could not open \u201C" + (folder / "missing.docx").string() +
             "\u201D: No such file or directory."},
        {"odt", folder / "pipe.txt", folder / "pipe.odt",
         "Could not read \u201C" + (folder / "pipe.txt").string() +
             "\u201D: it is not a regular file."},
        {"md", folder / "fine.txt", folder / "fine.md",
         "Unsupported output format \u201Cmd\u201D: choose txt, rtf, html, docx, odt or doc."},
        {"odt", folder / "fine.txt", folder / "taken.odt",
         "Could not save \u201C" + (folder / "taken.odt").string() + "\u201D: File exists."},
    };
    for (const auto& c : cases) {
        ProcessResult result = convertDocument(c.ext, c.output, c.input);
        EXPECT_NE(result.status, 0) << c.input;
        EXPECT_EQ(result.err, c.message + "\n");
        // taken.odt existed before the run, so its content is checked below instead.
        if (c.output != folder / "taken.odt") {
            EXPECT_FALSE(fs::exists(c.output)) << c.output;
        }
    }
    EXPECT_EQ(test::readFile(folder / "taken.odt"), "keep me");
    EXPECT_TRUE(documentLeftovers().empty());

    // Without -output the tool prints its usage and exits with status 2, a status distinct from
    // the 1 that other failures here give.
    ProcessResult usage =
        runProcess(test::documentTool(), {"-convert", "odt", folder / "fine.txt"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(usage.err.starts_with("Usage: textutil -convert")) << usage.err;
}

TEST(Textutil, SaysLibreOfficeIsNeededWhenItIsMissing) {
    TempFolder folder;
    test::writeFile(folder / "a.txt", "words\n");
    fs::create_directory(folder / "empty-bin");
    ScopedEnv temporary("TMPDIR", folder.path());
    // PATH names only an empty folder, so no soffice can be found.
    ScopedEnv path("PATH", folder / "empty-bin");
    ProcessResult result = convertDocument("docx", folder / "a.docx", folder / "a.txt");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with("LibreOffice is needed to convert documents")) << result.err;
    EXPECT_FALSE(fs::exists(folder / "a.docx"));
    EXPECT_TRUE(documentLeftovers().empty());
}

TEST(Textutil, EndsAHungLibreOfficeAndSaysSo) {
    // The document service cannot start the stand-in either: after waiting its turn for the
    // limit, the tool starts one of its own, which runs into the limit too.
    TempFolder folder;
    test::writeFile(folder / "a.txt", "words\n");
    const fs::path bin = hangingOffice(folder);
    ScopedEnv temporary("TMPDIR", folder.path());
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

    // This build of the tool stops LibreOffice after two seconds.
    ProcessResult result = convertDocument("docx", folder / "a.docx", folder / "a.txt",
                                           test::documentTool("textutil-quick-limit"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "LibreOffice did not finish converting \u201Ca.txt\u201D within 2 seconds and was "
              "stopped.\n");
    EXPECT_FALSE(fs::exists(folder / "a.docx"));
    EXPECT_TRUE(documentLeftovers().empty());
    EXPECT_TRUE(
        test::waitFor([&] { return test::processesMentioning(bin / "soffice").empty(); }, 20))
        << "a stand-in is still running";
}

TEST(Textutil, CleansUpWhenItIsToldToStop) {
    TempFolder folder;
    test::writeFile(folder / "a.txt", "words\n");
    const fs::path bin = hangingOffice(folder);
    test::blockDocumentService(folder / "tmp");
    ScopedEnv temporary("TMPDIR", folder / "tmp");
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

    const std::string program = test::documentTool();
    const std::string input = folder / "a.txt", output = folder / "a.docx";
    // The tool is started directly rather than through convertDocument, so the test holds its pid
    // and can signal it. Its standard error goes to /dev/null.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(program.c_str(), program.c_str(), "-convert", "docx", "-output", output.c_str(),
              input.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec fails.
        _exit(127);
    }
    ASSERT_TRUE(
        test::waitFor([&] { return !test::processesMentioning(bin / "soffice").empty(); }, 30));
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // On SIGTERM the tool cleans up and exits with status 1 rather than dying from the signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(documentLeftovers().empty());
    // LibreOffice runs in a sandbox of its own process namespace: the kernel ends what is left
    // inside once the sandbox is killed, a moment after the tool has reaped it.
    EXPECT_TRUE(
        test::waitFor([&] { return test::processesMentioning(bin / "soffice").empty(); }, 10));
}

TEST(Textutil, TwoConversionsAtOnceBothSucceed) {
    TempFolder folder;
    test::writeFile(folder / "page.html",
                    "<html><head><meta charset=\"utf-8\"></head><body><h1>Títle</h1>"
                    "<p>Crème brûlée</p></body></html>");
    test::writeFile(folder / "notes.txt", accented);
    ProcessResult first, second;
    // Both conversions run at once, each in a tool process of its own.
    std::thread a(
        [&] { first = convertDocument("odt", folder / "page.odt", folder / "page.html"); });
    std::thread b(
        [&] { second = convertDocument("doc", folder / "notes.doc", folder / "notes.txt"); });
    a.join();
    b.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    // A real OpenDocument text (a zip starting with its mimetype), not a web page.
    const std::string odt = test::readFile(folder / "page.odt");
    // The input was HTML, so this check rules out saving it as a web document: the text document's
    // mimetype must be present and the web one absent.
    EXPECT_NE(odt.find("application/vnd.oasis.opendocument.text"), std::string::npos);
    EXPECT_EQ(odt.find("opendocument.text-web"), std::string::npos);
    EXPECT_GT(fs::file_size(folder / "notes.doc"), 0u);
    EXPECT_TRUE(documentLeftovers().empty());
}

}  // namespace
}  // namespace qivo::platform
