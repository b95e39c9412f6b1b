/*
 * Tests FileManager's tree walk, listing, entry attributes, folder creation, recursive removal,
 * copying, and exclusive open and lock, plus how the home and temporary folders are read from the
 * environment. Each fixture gets a fresh TempFolder. walkAll drives a walk and records each
 * entry's path relative to the root in visit order, its attributes, and every path passed to the
 * error handler. Its visitor also checks that every entry's name is the last part of its path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "platform/system.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo::platform;
using qivo::test::TempFolder;
using qivo::test::writeFile;

namespace {

struct Seen {
    std::vector<std::string> paths;  // relative to the root, in visit order
    std::map<std::string, EntryAttributes> attributes;
    std::vector<std::string> errors;
};

// decide may steer each visit, and goOnAfterError is what the error handler returns, telling the
// walk whether to carry on after a failure.
Seen walkAll(const fs::path& root, WalkOptions options = {},
             std::function<WalkAction(const WalkEntry&)> decide = nullptr,
             bool goOnAfterError = true) {
    Seen seen;
    FileManager().walk(
        root.native(), options,
        [&](const WalkEntry& entry) {
            // Entries lie below the root, so dropping the root and its separator leaves the
            // relative path.
            std::string relative = entry.path.substr(root.native().size() + 1);
            seen.paths.push_back(relative);
            seen.attributes[relative] = entry.attributes;
            EXPECT_EQ(entry.name, fs::path(entry.path).filename().native());
            return decide ? decide(entry) : WalkAction::proceed;
        },
        [&](const std::string& path, int) {
            seen.errors.push_back(path);
            return goOnAfterError;
        });
    return seen;
}

class FileManagerTest : public ::testing::Test {
protected:
    TempFolder root;
    FileManager files;
};

}  // namespace

TEST_F(FileManagerTest, WalkYieldsHiddenEntriesAndReportsLinksWithoutFollowing) {
    // 10000 bytes ensures the file takes disk blocks, so its allocated size is above zero.
    writeFile(root / "a/file.txt", std::string(10000, 'x'));
    writeFile(root / "a/.hidden/inside", "h");
    writeFile(root / "elsewhere/target.txt", "t");
    fs::create_directory_symlink(root / "elsewhere", root / "a/linked");
    fs::create_symlink(root / "a/file.txt", root / "a/filelink");

    Seen seen = walkAll(root / "a");
    std::set<std::string> paths(seen.paths.begin(), seen.paths.end());
    EXPECT_EQ(paths, (std::set<std::string>{"file.txt", ".hidden", ".hidden/inside", "linked",
                                            "filelink"}));
    // Links are reported as links, not as the kind of their target, and "linked" is not descended:
    // nothing from "elsewhere" appears.
    EXPECT_TRUE(seen.attributes["linked"].isSymlink);
    EXPECT_FALSE(seen.attributes["linked"].isDirectory);
    EXPECT_TRUE(seen.attributes["filelink"].isSymlink);
    EXPECT_FALSE(seen.attributes["filelink"].isRegular);
    EXPECT_TRUE(seen.attributes["file.txt"].isRegular);
    EXPECT_TRUE(seen.attributes[".hidden"].isDirectory);
    struct stat st;
    ASSERT_EQ(lstat((root / "a/file.txt").c_str(), &st), 0);
    // Allocated size is the block count in 512-byte units, not the byte length.
    EXPECT_EQ(seen.attributes["file.txt"].allocatedSize.value(), st.st_blocks * 512);
    EXPECT_GT(*seen.attributes["file.txt"].allocatedSize, 0);
    // Modification time is seconds with nanoseconds as a fraction.
    EXPECT_DOUBLE_EQ(seen.attributes["file.txt"].modified.value(),
                     st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9);
    EXPECT_TRUE(seen.errors.empty());

    Seen visible = walkAll(root / "a", WalkOptions{.skipHidden = true});
    EXPECT_EQ(std::count(visible.paths.begin(), visible.paths.end(), ".hidden"), 0);
    EXPECT_EQ(std::count(visible.paths.begin(), visible.paths.end(), ".hidden/inside"), 0);
    // Only file.txt, linked and filelink remain once hidden entries are skipped.
    EXPECT_EQ(visible.paths.size(), 3u);
}

TEST_F(FileManagerTest, WalkSkipsDescendantsAndStopsOnRequest) {
    writeFile(root / "t/keep/one", "1");
    writeFile(root / "t/skip/two", "2");
    writeFile(root / "t/skip/deeper/three", "3");
    // skipDescendants still yields the folder itself but nothing inside it.
    Seen seen = walkAll(root / "t", {}, [](const WalkEntry& e) {
        return e.name == "skip" ? WalkAction::skipDescendants : WalkAction::proceed;
    });
    std::set<std::string> paths(seen.paths.begin(), seen.paths.end());
    EXPECT_EQ(paths, (std::set<std::string>{"keep", "keep/one", "skip"}));

    int visits = 0;
    files.walk((root / "t").native(), {},
               [&](const WalkEntry&) {
                   ++visits;
                   // stop ends the walk at once, and a null error handler is allowed.
                   return WalkAction::stop;
               },
               nullptr);
    EXPECT_EQ(visits, 1);
}

TEST_F(FileManagerTest, PathOrderIsByteOrderOfFullPaths) {
    // "b" (a folder), "b.c" and "b-d" must come out as b, b-d, b.c, b/... in byte order.
    for (const char* name : {"b/x", "b/y/z", "b.c", "b-d/q", "a", "B", "\xC3\xA9t\xC3\xA9", "b0"}) {
        writeFile(root / "p" / name, "data");
    }
    Seen seen = walkAll(root / "p", WalkOptions{.pathOrder = true});
    std::vector<std::string> sorted = seen.paths;
    std::sort(sorted.begin(), sorted.end());
    // std::sort on strings gives plain byte order, which the walk must match.
    EXPECT_EQ(seen.paths, sorted);
    EXPECT_EQ(seen.paths.size(), 11u);
}

TEST_F(FileManagerTest, WalkReportsUnreadableFolderToTheHandler) {
    writeFile(root / "w/a/file", "1");
    writeFile(root / "w/locked/secret", "2");
    writeFile(root / "w/z/file", "3");
    chmod((root / "w/locked").c_str(), 0);
    // As root every folder is readable, so the walk runs as an unprivileged user.
    const std::string top = (root / "w").native();
    auto run = [&](bool goOn) {
        return qivo::test::runAsNobody([&] {
            int errors = 0, visits = 0;
            bool sawSecret = false;
            FileManager().walk(
                top, WalkOptions{.pathOrder = true},
                [&](const WalkEntry& e) {
                    ++visits;
                    sawSecret |= e.name == "secret";
                    return WalkAction::proceed;
                },
                [&](const std::string& path, int err) {
                    // Only the locked folder's path with EACCES counts, so any other error leaves
                    // the count wrong.
                    errors += path == top + "/locked" && err == EACCES;
                    return goOn;
                });
            // Path order: a, a/file, locked, (error), z, z/file.
            if (sawSecret || errors != 1)
                return 1;
            // Going on visits a, a/file, locked, z and z/file (5); stopping ends after locked (3).
            return visits == (goOn ? 5 : 3) ? 0 : 2;
        });
    };
    EXPECT_EQ(run(true), 0);
    EXPECT_EQ(run(false), 0);
}

TEST_F(FileManagerTest, WalkOfMissingRootThrows) {
    // A missing root is thrown rather than sent to a handler; here there is none.
    EXPECT_THROW(files.walk((root / "missing").native(), {},
                            [](const WalkEntry&) { return WalkAction::proceed; }, nullptr),
                 PlatformError);
}

TEST_F(FileManagerTest, ListGivesEveryChildAndFailsOnAFile) {
    writeFile(root / "l/.dot", "");
    writeFile(root / "l/plain", "");
    fs::create_directory(root / "l/sub");
    auto names = files.list((root / "l").native());
    std::sort(names.begin(), names.end());
    // Dot files are listed too; the order is not fixed, hence the sort.
    EXPECT_EQ(names, (std::vector<std::string>{".dot", "plain", "sub"}));
    try {
        files.list((root / "l/plain").native());
        FAIL() << "listing a file must throw";
    } catch (const PlatformError& e) {
        // The message quotes the path in curly quotes and ends with the system error text and a
        // period.
        EXPECT_EQ(std::string(e.what()), "Could not list the folder \u201C" +
                                             (root / "l/plain").native() +
                                             "\u201D: Not a directory.");
    }
}

TEST_F(FileManagerTest, AttributesDescribeTheEntryItself) {
    writeFile(root / "f", "x");
    fs::create_symlink(root / "f", root / "ln");
    fs::create_symlink(root / "nowhere", root / "dangling");
    auto file = files.attributes((root / "f").native());
    auto link = files.attributes((root / "ln").native());
    EXPECT_EQ(file.type, FileType::regular);
    EXPECT_EQ(link.type, FileType::symlink);
    // Attributes describe the link itself, so its file number differs from its target's.
    EXPECT_NE(file.fileNumber, link.fileNumber);
    EXPECT_EQ(file.owner, getuid());
    EXPECT_TRUE(files.exists((root / "ln").native()));
    // exists follows links, so a dangling link counts as absent even though its attributes can
    // still be read.
    EXPECT_FALSE(files.exists((root / "dangling").native()));
    EXPECT_EQ(files.attributes((root / "dangling").native()).type, FileType::symlink);
    EXPECT_THROW(files.attributes((root / "none").native()), PlatformError);
    // realPath resolves links to the canonical target and gives nothing for a missing path.
    EXPECT_EQ(files.realPath((root / "ln").native()).value(), fs::canonical(root / "f").native());
    EXPECT_FALSE(files.realPath((root / "none").native()).has_value());
}

TEST_F(FileManagerTest, CreateFolderSetsTheModeWhateverTheUmask) {
    // A 0077 umask would turn 0755 into 0700, so "made" keeping 0755 shows the mode is applied in
    // spite of the umask.
    const mode_t old = umask(0077);
    files.createFolder((root / "made").native(), 0755, false);
    files.createFolder((root / "x/y/z").native(), 0700, true);
    files.createFolder((root / "x/y/z").native(), 0700, true);  // existing is fine with parents
    umask(old);
    EXPECT_EQ(files.attributes((root / "made").native()).permissions, 0755u);
    EXPECT_EQ(files.attributes((root / "x/y/z").native()).permissions, 0700u);
    // Without the parents flag, an existing folder or a missing parent throws.
    EXPECT_THROW(files.createFolder((root / "made").native(), 0755, false), PlatformError);
    EXPECT_THROW(files.createFolder((root / "no/parent").native(), 0755, false), PlatformError);
}

TEST_F(FileManagerTest, RemoveAllDeletesTreesButNeverFollowsLinks) {
    writeFile(root / "keep/precious", "p");
    writeFile(root / "gone/a/b/c", "c");
    fs::create_directory_symlink(root / "keep", root / "gone/a/link");
    // The link inside the tree is removed as a link, so the folder it points to survives.
    files.removeAll((root / "gone").native());
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "gone")));
    EXPECT_EQ(qivo::test::readFile(root / "keep/precious"), "p");
    files.removeAll((root / "gone").native());  // missing is fine
    fs::create_directory_symlink(root / "keep", root / "toplink");
    // Removing a link at the top deletes only the link.
    files.removeAll((root / "toplink").native());
    EXPECT_TRUE(fs::exists(root / "keep/precious"));
}

TEST_F(FileManagerTest, CopyNeverReplacesAnExistingItem) {
    // 3 << 20 is 3145728 bytes, compared in full after the copy.
    writeFile(root / "src", std::string(3 << 20, 'q'));
    writeFile(root / "taken", "original");
    files.copyFile((root / "src").native(), (root / "dst").native());
    EXPECT_EQ(qivo::test::readFile(root / "dst"), std::string(3 << 20, 'q'));
    try {
        files.copyFile((root / "src").native(), (root / "taken").native());
        FAIL() << "copy onto an existing file must throw";
    } catch (const PlatformError& e) {
        // The error carries EEXIST, and the existing file keeps its content.
        EXPECT_EQ(e.code().value(), EEXIST);
    }
    EXPECT_EQ(qivo::test::readFile(root / "taken"), "original");
    fs::create_symlink(root / "taken", root / "linkdst");
    // A link as destination is refused too, and its target stays untouched.
    EXPECT_THROW(files.copyFile((root / "src").native(), (root / "linkdst").native()),
                 PlatformError);
    EXPECT_EQ(qivo::test::readFile(root / "taken"), "original");
}

TEST_F(FileManagerTest, ExclusiveOpenAndLock) {
    const std::string lease = (root / ".lease").native();
    UniqueFd first = openExclusive(lease, 0600);
    EXPECT_EQ(files.attributes(lease).permissions, 0600u);
    // A second exclusive create of the same path fails.
    EXPECT_THROW(openExclusive(lease, 0600), PlatformError);
    EXPECT_TRUE(lockExclusive(first.get()));
    UniqueFd second = openForReading(lease);
    // The lock belongs to the open file description, so a second open of the same file cannot take
    // it.
    EXPECT_FALSE(lockExclusive(second.get()));  // a second open file description is refused
    // Closing the first descriptor releases its lock, which lets the second one take it.
    first.reset();
    EXPECT_TRUE(lockExclusive(second.get()));
}

TEST_F(FileManagerTest, HomeAndTemporaryFolderComeFromTheEnvironment) {
    // TMPDIR is saved here and restored at the end of the test.
    const std::string saved = std::getenv("TMPDIR");
    EXPECT_EQ(files.homeFolder(), std::getenv("HOME"));
    setenv("TMPDIR", "relative/tmp", 1);
    // A relative TMPDIR is ignored in favour of /tmp.
    EXPECT_EQ(files.temporaryFolder(), "/tmp");
    setenv("TMPDIR", "/var/tmp/", 1);
    // A trailing slash is trimmed.
    EXPECT_EQ(files.temporaryFolder(), "/var/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(files.temporaryFolder(), "/tmp");
    setenv("TMPDIR", saved.c_str(), 1);
}
