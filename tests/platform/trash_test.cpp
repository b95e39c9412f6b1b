/*
 * Checks moveToTrash against a trash made of files/ and info/ folders. Each case points
 * XDG_DATA_HOME at a temporary folder through ScopedVariable, moves items, and reads back the
 * moved file and its .trashinfo with readInfo, expectRecentLocalDate and modeOf. The home-trash
 * cases cover name encoding, name clashes, shortened names and refused moves. The last case runs
 * inside inPrivateMounts and mounts tmpfs file systems so that per-mount .Trash and .Trash-$uid
 * folders are used. Two cases switch to the nobody user through runAsNobody so that a rename, or
 * making a trash, fails on permissions.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <regex>

#include "platform/system.h"
#include "platform/workspace.h"
#include "tests/platform/scoped_variable.h"
#include "tests/support/test_support.h"

using namespace qivo::platform;
using qivo::test::inPrivateMounts;
using qivo::test::mountTmpfs;
using qivo::test::percentDecoded;
using qivo::test::readFile;
using qivo::test::ScopedVariable;
using qivo::test::TempFolder;
using qivo::test::writeFile;
namespace fs = std::filesystem;

namespace {

// The parsed .trashinfo: header holds the first line, path the still percent-encoded Path value,
// and date the raw DeletionDate value.
struct TrashInfo {
    std::string header, path, date;
};

// Reads a .trashinfo and checks what every reader of the format relies on.
TrashInfo readInfo(const fs::path& file) {
    const std::string text = readFile(file);
    TrashInfo info;
    std::map<std::string, std::string> keys;
    size_t start = 0;
    // Only text up to each '\n' is taken as a line, and start always sits just past the last
    // newline found, so trailing text without a newline is never parsed and is caught by the check
    // below.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        // The first non-empty line becomes the header, and every later line must be key=value.
        if (info.header.empty()) {
            info.header = line;
        } else {
            // A line without '=' is reported, and it is still stored, so the key count below is
            // thrown off as well.
            const size_t equals = line.find('=');
            EXPECT_NE(equals, std::string::npos) << line;
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    // Text that does not end in a newline leaves start short of the size; for "a\nb", start is 2
    // and the size is 3.
    EXPECT_EQ(start, text.size()) << "the last line ends with a newline";
    // Exactly two distinct keys are required; if Path or DeletionDate is missing, the lookups
    // below insert an empty value, so a wrong pair of keys shows up as empty fields.
    EXPECT_EQ(keys.size(), 2u);
    info.path = keys["Path"];
    info.date = keys["DeletionDate"];
    // Only "/", unreserved characters and %XX escapes may appear in the path.
    EXPECT_TRUE(std::regex_match(info.path, std::regex("([-A-Za-z0-9_.!~*'()/]|%[0-9A-F]{2})*")))
        << info.path;
    return info;
}

// Accepts only YYYY-MM-DDTHH:MM:SS with no zone suffix, reads it as local time and requires it to
// be within 120 seconds of now, so a date written in UTC on a machine far from UTC fails.
void expectRecentLocalDate(const std::string& date) {
    ASSERT_TRUE(std::regex_match(date, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")))
        << date;
    std::tm local{};
    ASSERT_NE(strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &local), nullptr);
    // -1 lets mktime work out whether daylight saving applied; left at 0 from the
    // value-initialised tm, summer dates would be off by an hour.
    local.tm_isdst = -1;
    EXPECT_LE(std::abs(std::difftime(std::mktime(&local), std::time(nullptr))), 120.0) << date;
}

// lstat reports a link's own mode rather than its target's; a missing path gives 0, which never
// equals a directory mode, so the comparison fails instead of crashing.
std::uint32_t modeOf(const fs::path& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Runs `body` in a child with its own mount namespace, where the test mounts private file
// systems that vanish with the child. Returns the child's verdict (0 when nothing failed).
}  // namespace

TEST(Trash, NamesRoundTripThroughTheHomeTrash) {
    TempFolder folder;
    // The data folder does not exist yet: it and the trash are made on first use.
    const fs::path data = folder / "home/.local/share";
    // ScopedVariable puts the previous XDG_DATA_HOME back when the test ends.
    ScopedVariable home("XDG_DATA_HOME", data.string());
    const fs::path trash = data / "Trash";

    // Spaces, a literal %, something that looks like an escape, non-ASCII bytes, control
    // characters and URL delimiters: each must keep its exact trash name while Path stays within
    // the pattern readInfo checks.
    const std::vector<std::string> names = {"plain.txt",
                                            "two words and  spaces",
                                            "100%",
                                            "%41 is not A",
                                            "na\xC3\xAFve \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC",
                                            "line\nbreak",
                                            "a#b?c&d=e+f;g",
                                            "tab\there",
                                            "-leading dash",
                                            "back\\slash"};
    for (const auto& name : names) {
        const fs::path item = folder / "items" / name;
        writeFile(item, "content of " + name);
        const std::string moved = moveToTrash(item.string());

        // With no clash, the trash name is the item's own name.
        EXPECT_EQ(moved, (trash / "files" / name).string());
        // symlink_status, so that even a dangling link left behind would count as still existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(item))) << name;
        EXPECT_EQ(readFile(moved), "content of " + name);
        const TrashInfo info = readInfo(trash / "info" / (name + ".trashinfo"));
        EXPECT_EQ(info.header, "[Trash Info]");
        // Path must decode back to the full absolute source path.
        EXPECT_EQ(percentDecoded(info.path), item.string());
        expectRecentLocalDate(info.date);
    }
    // Every folder that the first move created must be private to the user.
    for (const auto& made : {trash, trash / "files", trash / "info"})
        EXPECT_EQ(modeOf(made), (S_IFDIR | 0700u)) << made;
}

TEST(Trash, NameClashesGetTheirOwnTrashNames) {
    TempFolder folder;
    ScopedVariable home("XDG_DATA_HOME", (folder / "data").string());
    const fs::path trash = folder / "data/Trash";
    // An item left in files/ without its info (an interrupted move) keeps its name too.
    writeFile(trash / "files/report", "left over");

    writeFile(folder / "a/report", "first");
    writeFile(folder / "b/report", "second");
    writeFile(folder / "c/report/inside/deep.txt", "folder");
    struct Case {
        fs::path item;
        std::string argument, trashName;
    };
    // The leftover files/report holds the bare name, so the three moves in order must get the
    // suffixes .2, .3 and .4; the folder's trailing slash must not change its name.
    const std::vector<Case> cases = {
        {folder / "a/report", (folder / "a/report").string(), "report.2"},
        {folder / "b/report", (folder / "b/report").string(), "report.3"},
        {folder / "c/report", (folder / "c/report").string() + "/", "report.4"},
    };
    for (const auto& [item, argument, trashName] : cases) {
        EXPECT_EQ(moveToTrash(argument), (trash / "files" / trashName).string());
        EXPECT_EQ(percentDecoded(readInfo(trash / "info" / (trashName + ".trashinfo")).path),
                  item.string());
    }
    // The leftover is untouched and gains no info file.
    EXPECT_EQ(readFile(trash / "files/report"), "left over");
    EXPECT_FALSE(fs::exists(trash / "info/report.trashinfo"));
    EXPECT_EQ(readFile(trash / "files/report.2"), "first");
    EXPECT_EQ(readFile(trash / "files/report.3"), "second");
    EXPECT_EQ(readFile(trash / "files/report.4/inside/deep.txt"), "folder");

    // A link goes to the Trash itself; what it points at stays.
    writeFile(folder / "target", "kept");
    // The move must act on the link itself and must not follow it.
    fs::create_symlink(folder / "target", folder / "link");
    EXPECT_EQ(moveToTrash((folder / "link").string()), (trash / "files/link").string());
    EXPECT_TRUE(fs::is_symlink(trash / "files/link"));
    EXPECT_EQ(readFile(folder / "target"), "kept");
}

TEST(Trash, LongNamesAreShortenedOnlyInTheTrash) {
    TempFolder folder;
    ScopedVariable home("XDG_DATA_HOME", (folder / "data").string());
    // 2 + 125 × 2 bytes: a 252-byte name whose info file name would pass the 255-byte limit.
    std::string name = "ab";
    // This gives a 252-byte name; with ".trashinfo" (10 bytes) added, the info file name would be
    // 262 bytes.
    for (int i = 0; i < 125; ++i)
        name += "\xC3\xA9";
    writeFile(folder / name, "x");
    const fs::path moved = moveToTrash((folder / name).string());

    const std::string trashName = moved.filename().string();
    EXPECT_LT(trashName.size(), name.size());
    // The trash name must be a prefix of the original; with "ab" and each added sequence both 2
    // bytes long, an even length means the cut fell between sequences.
    EXPECT_EQ(name.compare(0, trashName.size(), trashName), 0);
    EXPECT_EQ(trashName.size() % 2, 0u) << "no UTF-8 sequence is cut";
    EXPECT_EQ(readFile(moved), "x");
    // Path still records the full, unshortened name.
    EXPECT_EQ(
        percentDecoded(readInfo(folder / "data/Trash/info" / (trashName + ".trashinfo")).path),
        (folder / name).string());
}

TEST(Trash, FailuresLeaveTheItemAndNoInfo) {
    TempFolder folder;
    ScopedVariable home("XDG_DATA_HOME", (folder / "data").string());
    const fs::path info = folder / "data/Trash/info";

    // Each message quotes the item exactly as given and ends with the reason: a missing file, a
    // relative path, or a last component of "..".
    const std::vector<std::pair<std::string, std::string>> refused = {
        {(folder / "missing").string(), "No such file or directory."},
        {"relative/item", "its location is not absolute."},
        {(folder / "..").string(), "it is not an item that can be moved."},
    };
    for (const auto& [item, reason] : refused) {
        try {
            moveToTrash(item);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << item;
        } catch (const PlatformError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Could not move \u201C" + item + "\u201D to the Trash: " + reason);
        }
    }
    {
        // No trash is made relative to the working directory.
        ScopedVariable noData("XDG_DATA_HOME", std::nullopt);
        // With XDG_DATA_HOME unset, the data folder falls back to HOME; HOME is relative here, so
        // the move must throw and leave the file where it is.
        ScopedVariable relativeHome("HOME", "home");
        writeFile(folder / "kept", "x");
        EXPECT_THROW(moveToTrash((folder / "kept").string()), PlatformError);
        EXPECT_EQ(readFile(folder / "kept"), "x");
    }
    // Either no info folder was made or it stayed empty.
    EXPECT_TRUE(!fs::exists(info) || fs::is_empty(info));

    // The rename itself fails: an unprivileged user may not take an item out of root's folder.
    const fs::path locked = folder / "root-only/item";
    writeFile(locked, "x");
    const fs::path userData = folder / "nobody-data";
    fs::create_directories(userData);
    // A group of -1 leaves the group unchanged.
    chown(userData.c_str(), qivo::test::nobodyUid(), static_cast<gid_t>(-1));
    // The lambda's result is the verdict: 0 for the expected message, 1 if the move succeeded, 2
    // for any other message.
    const int code = qivo::test::runAsNobody([&] {
        setenv("XDG_DATA_HOME", userData.c_str(), 1);
        try {
            moveToTrash(locked.string());
            return 1;
        } catch (const PlatformError& e) {
            const std::string expected = "Could not move \u201C" + locked.string() +
                                         "\u201D to the Trash: Permission denied.";
            return std::string(e.what()) == expected ? 0 : 2;
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(locked), "x");
    // The trash is made before the rename is tried, so info exists, but the failed rename must
    // leave it empty.
    EXPECT_TRUE(fs::exists(userData / "Trash/info"));
    EXPECT_TRUE(fs::is_empty(userData / "Trash/info"));
}

TEST(Trash, OtherFileSystemsUseTheirOwnTrashOrRefuse) {
    TempFolder folder;
    ScopedVariable home("XDG_DATA_HOME", (folder / "data").string());
    // The numeric uid names the per-user trash folders on other mounts.
    const std::string uid = std::to_string(getuid());
    const int code = inPrivateMounts([&] {
        // A plain file system: "$topdir/.Trash-$uid" is made 0700, the path recorded relative.
        const fs::path plain = folder / "plain";
        mountTmpfs(plain);
        writeFile(plain / "cache/big file", "1");
        const fs::path moved = moveToTrash((plain / "cache/big file").string());
        // Inside .Trash-<uid>/files the item keeps its own name, as it does in the home trash.
        EXPECT_EQ(moved, plain / (".Trash-" + uid) / "files/big file");
        EXPECT_EQ(readFile(moved), "1");
        EXPECT_EQ(modeOf(plain / (".Trash-" + uid)), (S_IFDIR | 0700u));
        const TrashInfo info = readInfo(plain / (".Trash-" + uid) / "info/big file.trashinfo");
        EXPECT_EQ(percentDecoded(info.path), "cache/big file");
        expectRecentLocalDate(info.date);

        // An administrator's sticky ".Trash" is used, with a folder per user.
        const fs::path shared = folder / "shared";
        mountTmpfs(shared);
        fs::create_directory(shared / ".Trash");
        // 01777 is the sticky bit plus world-writable, the mode that makes an administrator's
        // .Trash usable.
        chmod((shared / ".Trash").c_str(), 01777);
        writeFile(shared / "item", "2");
        EXPECT_EQ(moveToTrash((shared / "item").string()), shared / ".Trash" / uid / "files/item");
        EXPECT_EQ(percentDecoded(readInfo(shared / ".Trash" / uid / "info/item.trashinfo").path),
                  "item");

        // A ".Trash" that is not sticky, or is a link, is passed over.
        const fs::path odd = folder / "odd";
        mountTmpfs(odd);
        fs::create_directory(odd / "elsewhere");
        chmod((odd / "elsewhere").c_str(), 01777);
        // .Trash is a relative link to a sticky folder; the link is refused even though its target
        // would qualify, and elsewhere stays empty.
        fs::create_directory_symlink("elsewhere", odd / ".Trash");
        writeFile(odd / "item", "3");
        EXPECT_EQ(moveToTrash((odd / "item").string()), odd / (".Trash-" + uid) / "files/item");
        EXPECT_TRUE(fs::is_empty(odd / "elsewhere"));
        const fs::path loose = folder / "loose";
        mountTmpfs(loose);
        // Made with the default mode, so it lacks the sticky bit.
        fs::create_directory(loose / ".Trash");
        writeFile(loose / "item", "4");
        EXPECT_EQ(moveToTrash((loose / "item").string()), loose / (".Trash-" + uid) / "files/item");
        EXPECT_TRUE(fs::is_empty(loose / ".Trash"));

        // Where no trash can be made the move is refused and nothing is copied.
        const fs::path closed = folder / "closed";
        mountTmpfs(closed);
        writeFile(closed / "open/item", "5");
        // open is writable by everyone, so nobody could rename the item; the refusal has to come
        // from having no trash it can make on this mount.
        chmod((closed / "open").c_str(), 0777);
        EXPECT_EQ(qivo::test::runAsNobody([&] {
                      try {
                          moveToTrash((closed / "open/item").string());
                          return 1;
                      } catch (const PlatformError& e) {
                          // Only the phrase about copying is matched, so the rest of the message
                          // may change.
                          return std::string(e.what()).find("never copied between file systems") !=
                                         std::string::npos
                                     ? 0
                                     : 2;
                      }
                  }),
                  0);
        EXPECT_EQ(readFile(closed / "open/item"), "5");
        // Only open remains at the mount top, so no half-made trash folder was left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(closed), fs::directory_iterator()), 1);

        // A bind mount shares its device with the home trash, yet a rename cannot leave it:
        // the item goes to the trash at the top of its own mount.
        fs::create_directories(folder / "source");
        fs::create_directories(folder / "bound");
        if (mount((folder / "source").c_str(), (folder / "bound").c_str(), nullptr, MS_BIND,
                  nullptr) != 0)
            throw std::runtime_error("could not bind-mount");
        writeFile(folder / "bound/sub/item", "6");
        // The top of the bind mount is bound, so the trash is made there and Path is relative to
        // it.
        EXPECT_EQ(moveToTrash((folder / "bound/sub/item").string()),
                  folder / "bound" / (".Trash-" + uid) / "files/item");
        EXPECT_EQ(percentDecoded(
                      readInfo(folder / "bound" / (".Trash-" + uid) / "info/item.trashinfo").path),
                  "sub/item");
        // Nothing reached the home trash, even though a rename into it would have stayed on the
        // same device.
        EXPECT_TRUE(fs::is_empty(folder / "data/Trash/info"));
    });
    EXPECT_EQ(code, 0) << "3 means no private mount namespace could be made";
}
