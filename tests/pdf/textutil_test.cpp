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

#include "platform/system.h"
#include "tests/support/test_support.h"

namespace qivo::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

std::string tool() {
    return (fs::canonical("/proc/self/exe").parent_path() / "../libexec/qivo/textutil")
        .lexically_normal()
        .string();
}

ProcessResult convert(const std::string& ext, const fs::path& output, const fs::path& input) {
    return runProcess(tool(), {"-convert", ext, "-output", output, input});
}

// The tool's private folders live in TMPDIR; none may outlive a run.
std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(std::getenv("TMPDIR")))
        if (entry.path().filename().string().starts_with("qivo-textutil-"))
            names.push_back(entry.path());
    return names;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

const std::string accented =
    "Crème brûlée à la façade naïve\nÅngström señor œuvre Ærø\nZürich Kraków İstanbul\n";

TEST(Textutil, KeepsTheWordsThroughEveryFormat) {
    TempFolder folder;
    test::writeFile(folder / "start.txt", accented);
    fs::path current = folder / "start.txt";
    for (const std::string ext : {"docx", "odt", "rtf", "html", "txt"}) {
        const fs::path next = folder / ("step." + ext);
        ProcessResult result = convert(ext, next, current);
        ASSERT_EQ(result.status, 0) << ext << ": " << result.err;
        ASSERT_GT(fs::file_size(next), 0u) << ext;
        current = next;
    }
    const std::string text = test::readFile(current);
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << "a byte-order mark in the text output";
    for (const char* word : {"Crème", "brûlée", "façade", "naïve", "Ångström", "señor", "œuvre",
                             "Ærø", "Zürich", "Kraków", "İstanbul"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " missing from:\n" << text;
    EXPECT_TRUE(leftovers().empty());

    // Later runs start from a kept copy of a clean profile, which must not remember what it
    // converted.
    const fs::path kept = fs::path(std::getenv("XDG_CACHE_HOME")) / "qivo" / "textutil-profile";
    ASSERT_TRUE(fs::is_directory(kept / "user"));
    for (const auto& entry : fs::recursive_directory_iterator(kept)) {
        if (!entry.is_regular_file())
            continue;
        const std::string content = test::readFile(entry.path());
        EXPECT_EQ(content.find("start.txt"), std::string::npos) << entry.path();
        EXPECT_EQ(content.find(folder.path().filename().string()), std::string::npos)
            << entry.path();
    }
    // A damaged copy is not fatal: the run starts from nothing and replaces it.
    fs::remove_all(kept / "user");
    test::writeFile(kept / "user", "not a folder");
    ProcessResult again = convert("odt", folder / "again.odt", folder / "start.txt");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::is_directory(kept / "user"));
}

TEST(Textutil, FailsWithOneSentenceAndNoOutput) {
    TempFolder folder;
    // Starts like the zip container of a real .docx, then nothing that makes sense.
    test::writeFile(folder / "corrupt.docx", std::string("PK\x03\x04", 4) + "garbage garbage");
    test::writeFile(folder / "fine.txt", accented);
    test::writeFile(folder / "taken.odt", "keep me");
    struct Case {
        std::string ext;
        fs::path input;
        fs::path output;
        std::string message;
    };
    const Case cases[] = {
        {"odt", folder / "corrupt.docx", folder / "corrupt.odt",
         "LibreOffice could not convert \u201Ccorrupt.docx\u201D to ODT: source file could not "
         "be loaded."},
        {"odt", folder / "missing.docx", folder / "missing.odt",
         "Could not open \u201C" + (folder / "missing.docx").string() +
             "\u201D: No such file or directory."},
        {"md", folder / "fine.txt", folder / "fine.md",
         "Unsupported output format \u201Cmd\u201D: choose txt, rtf, html, docx, odt or doc."},
        {"odt", folder / "fine.txt", folder / "taken.odt",
         "Could not save \u201C" + (folder / "taken.odt").string() + "\u201D: File exists."},
    };
    for (const auto& c : cases) {
        ProcessResult result = convert(c.ext, c.output, c.input);
        EXPECT_NE(result.status, 0) << c.input;
        EXPECT_EQ(result.err, c.message + "\n");
        if (c.output != folder / "taken.odt") {
            EXPECT_FALSE(fs::exists(c.output)) << c.output;
        }
    }
    EXPECT_EQ(test::readFile(folder / "taken.odt"), "keep me");
    EXPECT_TRUE(leftovers().empty());

    ProcessResult usage = runProcess(tool(), {"-convert", "odt", folder / "fine.txt"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(usage.err.starts_with("Usage: textutil -convert")) << usage.err;
}

TEST(Textutil, SaysLibreOfficeIsNeededWhenItIsMissing) {
    TempFolder folder;
    test::writeFile(folder / "a.txt", "words\n");
    fs::create_directory(folder / "empty-bin");
    ScopedEnv path("PATH", folder / "empty-bin");
    ProcessResult result = convert("docx", folder / "a.docx", folder / "a.txt");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with("LibreOffice is needed to convert documents")) << result.err;
    EXPECT_FALSE(fs::exists(folder / "a.docx"));
    EXPECT_TRUE(leftovers().empty());
}

TEST(Textutil, EndsAHungLibreOfficeAndSaysSo) {
    TempFolder folder;
    test::writeFile(folder / "a.txt", "words\n");
    // Stands in for a LibreOffice that never finishes: it records its process id and sleeps.
    fs::create_directory(folder / "bin");
    test::writeFile(
        folder / "bin" / "soffice",
        "#!/bin/sh\necho $$ > \"" + (folder / "pid").string() + "\"\nsleep 300 &\nwait\n");
    chmod((folder / "bin" / "soffice").c_str(), 0755);
    ScopedEnv path("PATH", (folder / "bin").string() + ":/usr/bin:/bin");
    ScopedEnv limit("QIVO_TEXTUTIL_TIMEOUT", "1");

    ProcessResult result = convert("docx", folder / "a.docx", folder / "a.txt");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "LibreOffice did not finish converting \u201Ca.txt\u201D within 1 second and was "
              "stopped.\n");
    EXPECT_FALSE(fs::exists(folder / "a.docx"));
    EXPECT_TRUE(leftovers().empty());
    const pid_t pid = std::stoi(test::readFile(folder / "pid"));
    EXPECT_EQ(::kill(pid, 0), -1);  // ended and reaped
    EXPECT_EQ(errno, ESRCH);
}

TEST(Textutil, CleansUpWhenItIsToldToStop) {
    TempFolder folder;
    test::writeFile(folder / "a.txt", "words\n");
    fs::create_directory(folder / "bin");
    test::writeFile(folder / "bin" / "soffice",
                    "#!/bin/sh\necho $$ > \"" + (folder / "pid.tmp").string() + "\"\nmv \"" +
                        (folder / "pid.tmp").string() + "\" \"" + (folder / "pid").string() +
                        "\"\nsleep 300 &\nwait\n");
    chmod((folder / "bin" / "soffice").c_str(), 0755);
    ScopedEnv path("PATH", (folder / "bin").string() + ":/usr/bin:/bin");

    const std::string program = tool();
    const std::string input = folder / "a.txt", output = folder / "a.docx";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(program.c_str(), program.c_str(), "-convert", "docx", "-output", output.c_str(),
              input.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && !fs::exists(folder / "pid"); ++i)
        usleep(10'000);
    ASSERT_TRUE(fs::exists(folder / "pid"));
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(leftovers().empty());
    const pid_t office = std::stoi(test::readFile(folder / "pid"));
    EXPECT_EQ(::kill(office, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(Textutil, TwoConversionsAtOnceBothSucceed) {
    TempFolder folder;
    test::writeFile(folder / "page.html",
                    "<html><head><meta charset=\"utf-8\"></head><body><h1>Títle</h1>"
                    "<p>Crème brûlée</p></body></html>");
    test::writeFile(folder / "notes.txt", accented);
    ProcessResult first, second;
    std::thread a([&] { first = convert("odt", folder / "page.odt", folder / "page.html"); });
    std::thread b([&] { second = convert("doc", folder / "notes.doc", folder / "notes.txt"); });
    a.join();
    b.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    // A real OpenDocument text (a zip starting with its mimetype), not a web page.
    const std::string odt = test::readFile(folder / "page.odt");
    EXPECT_NE(odt.find("application/vnd.oasis.opendocument.text"), std::string::npos);
    EXPECT_EQ(odt.find("opendocument.text-web"), std::string::npos);
    EXPECT_GT(fs::file_size(folder / "notes.doc"), 0u);
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace qivo::platform
