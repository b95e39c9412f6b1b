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
}

TEST(OpenFiles, ArgumentsAndJudgementWithAStandInTool) {
    TempFolder folder;
    const fs::path bin = folder / "bin";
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
    qivo::test::ScopedVariable path("PATH", bin.string());
    for (const auto& c : cases) {
        writeFile(folder / "out", c.out);
        writeFile(folder / "err", c.err);
        writeFile(bin / "lsof", "#!/bin/sh\nprintf '[%s]' \"$@\" > '" + record.string() +
                                    "'\n/bin/cat '" + (folder / "out").string() + "'\n/bin/cat '" +
                                    (folder / "err").string() + "' >&2\nexit " +
                                    std::to_string(c.status) + "\n");
        fs::permissions(bin / "lsof", fs::perms::owner_all);
        EXPECT_EQ(noOpenFiles((folder / "file").string()), c.free) << c.out << c.err << c.status;
        EXPECT_EQ(qivo::test::readFile(record), "[-t][" + (folder / "file").string() + "]");
        EXPECT_EQ(noOpenFiles((folder / "dir").string()), c.free);
        EXPECT_EQ(qivo::test::readFile(record), "[-t][+D][" + (folder / "dir").string() + "]");
    }
    // A relative name is never taken for an option.
    noOpenFiles("-x");
    EXPECT_EQ(qivo::test::readFile(record), "[-t][./-x]");
}

TEST(OpenFiles, MissingToolIsTheLaunchError) {
    TempFolder empty;
    qivo::test::ScopedVariable path("PATH", empty.path().string());
    try {
        noOpenFiles(empty.path().string());
        FAIL() << "expected a launch error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not start the program \u201Clsof\u201D: No such file or directory.");
    }
}
