#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/system.h"
#include "platform/workspace.h"
#include "tests/platform/scoped_variable.h"
#include "tests/support/test_support.h"

using namespace qivo::platform;
using qivo::test::Holder;
using qivo::test::TempFolder;
using qivo::test::writeFile;
namespace fs = std::filesystem;

namespace {

const char* const holdOpen = "exec 3<\"$1\"; echo ready; exec sleep 600";
const char* const workInside = "cd \"$1\" && echo ready && exec sleep 600";

}  // namespace

TEST(OpenFiles, RealProcessesHoldingAFileOrAWorkingDirectory) {
    TempFolder folder;
    const fs::path tree = folder / "cache";
    writeFile(tree / "top.bin", "x");
    writeFile(tree / "deep/er/file.bin", "y");

    EXPECT_TRUE(noOpenFiles((tree / "deep/er/file.bin").string()));
    EXPECT_TRUE(noOpenFiles(tree.string()));
    {
        Holder holder(holdOpen, tree / "deep/er/file.bin");
        EXPECT_FALSE(noOpenFiles((tree / "deep/er/file.bin").string()));
        EXPECT_FALSE(noOpenFiles(tree.string()));
        EXPECT_TRUE(noOpenFiles((tree / "top.bin").string()));
    }
    {
        Holder holder(workInside, tree / "deep");
        EXPECT_FALSE(noOpenFiles(tree.string()));
        EXPECT_TRUE(noOpenFiles((tree / "top.bin").string()));
    }
    EXPECT_TRUE(noOpenFiles(tree.string()));
    // A missing item cannot be checked.
    EXPECT_FALSE(noOpenFiles((folder / "gone").string()));

    // Several items in one run: free only when none of them is held, however deep.
    writeFile(folder / "other/x", "z");
    writeFile(folder / "loose", "w");
    const std::vector<std::string> items = {tree.string(), (folder / "loose").string(),
                                            (folder / "other").string()};
    EXPECT_TRUE(noOpenFiles(items));
    for (const fs::path& held : {tree / "deep/er/file.bin", folder / "loose", folder / "other/x"}) {
        Holder holder(holdOpen, held);
        EXPECT_FALSE(noOpenFiles(items)) << held;
    }
    EXPECT_TRUE(noOpenFiles(items));
}

// A stand-in tool, reached only through the test seam, shows the arguments and the judgement.
TEST(OpenFiles, ArgumentsAndJudgementWithAStandInTool) {
    TempFolder folder;
    const fs::path tool = folder / "bin/lsof";
    const fs::path record = folder / "arguments";
    writeFile(folder / "file", "x");
    fs::create_directories(folder / "dir");

    struct Case {
        std::string out, err;
        int status;
        bool free;
    };
    const std::vector<Case> cases = {
        {"", "", 1, true},
        {"4242\n", "", 1, false},
        {"", "lsof: WARNING: can't stat() fuse file system\n", 1, false},
        {"", "", 0, false},
        {"4242\n", "", 0, false},
        {"", "", 2, false},
    };
    // The first of the places that holds a tool is asked.
    const std::vector<std::string> tools = {(folder / "none/lsof").string(), tool.string()};
    for (const auto& c : cases) {
        writeFile(folder / "out", c.out);
        writeFile(folder / "err", c.err);
        writeFile(tool, "#!/bin/sh\nprintf '[%s]' \"$@\" > '" + record.string() + "'\n/bin/cat '" +
                            (folder / "out").string() + "'\n/bin/cat '" +
                            (folder / "err").string() + "' >&2\nexit " + std::to_string(c.status) +
                            "\n");
        fs::permissions(tool, fs::perms::owner_all);
        EXPECT_EQ(noOpenFiles((folder / "file").string(), tools), c.free)
            << c.out << c.err << c.status;
        EXPECT_EQ(qivo::test::readFile(record), "[-t][" + (folder / "file").string() + "]");
        EXPECT_EQ(noOpenFiles((folder / "dir").string(), tools), c.free);
        EXPECT_EQ(qivo::test::readFile(record), "[-t][+D][" + (folder / "dir").string() + "]");
    }
    // A relative name is never taken for an option.
    noOpenFiles("-x", tools);
    EXPECT_EQ(qivo::test::readFile(record), "[-t][./-x]");
    // Several items: every folder after its "+D" first, the other items after them, since the
    // tool reads everything after the first plain name as a name.
    fs::create_directories(folder / "dir2");
    noOpenFiles(std::vector<std::string>{(folder / "file").string(), (folder / "dir").string(),
                                         "-x", (folder / "dir2").string()},
                tools);
    EXPECT_EQ(qivo::test::readFile(record), "[-t][+D][" + (folder / "dir").string() + "][+D][" +
                                                (folder / "dir2").string() + "][" +
                                                (folder / "file").string() + "][./-x]");
}

// Only the system's own lsof answers: one placed first on PATH is never asked, and without
// lsof at its fixed places nothing counts as free.
TEST(OpenFiles, OnlyTheSystemsOwnToolIsAsked) {
    TempFolder folder;
    writeFile(folder / "held", "x");
    writeFile(folder / "bin/lsof",
              "#!/bin/sh\ntouch '" + (folder / "asked").string() + "'\nexit 1\n");
    fs::permissions(folder / "bin/lsof", fs::perms::owner_all);
    qivo::test::ScopedVariable path("PATH", (folder / "bin").string() + ":/usr/bin:/bin");
    {
        Holder holder(holdOpen, folder / "held");
        EXPECT_FALSE(noOpenFiles((folder / "held").string()));
    }
    EXPECT_FALSE(fs::exists(folder / "asked"));
    EXPECT_TRUE(noOpenFiles((folder / "held").string()));

    // Not installed (or not runnable) where it belongs: the check cannot be made.
    writeFile(folder / "not-runnable", "#!/bin/sh\nexit 1\n");
    for (const std::vector<std::string>& tools : {std::vector<std::string>{},
                                                  {(folder / "nowhere").string()},
                                                  {(folder / "not-runnable").string()},
                                                  {"lsof"}}) {
        EXPECT_EQ(qivo::test::messageOf([&] { noOpenFiles((folder / "held").string(), tools); }),
                  "Could not check whether the item is in use: lsof is not installed.");
    }
    EXPECT_FALSE(fs::exists(folder / "asked"));
}
