/*
 * Checks how CleanerEngine::inspect sums a tree into allocated bytes, a file count, a newest
 * modification time, a newest status-change time and a signature text, and that secondsText prints
 * the times the signature holds. Expected signatures are rebuilt by hand from lstat block counts,
 * an FNV-1a hash of the folded entry texts, and the count and latest time. Trees are built with
 * fixed modification times, so only what a test changes can move the result. Each test then reads
 * the tree again to show which changes reach the signature and which don't.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cleaner/engine/cleaner_engine.h"
#include "core/helpers.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::TempFolder;

namespace {

// Gives allocated space, not apparent length: lstat counts blocks of 512 bytes, so a 5-byte file
// on a filesystem with 4 KiB blocks gives 8 × 512 = 4096. A link is measured itself, not its
// target.
std::int64_t allocated(const fs::path& path) {
    struct stat st;
    lstat(path.c_str(), &st);
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// FNV-1a over the bytes: each byte is xored in, then the hash is multiplied by the prime, wrapping
// modulo 2^64. An empty text leaves the starting value untouched, which is what a signature over
// no entries ends with.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// A small tree of files, folders and a link, created in the given order, all dated alike.
void buildTree(const fs::path& root, const std::vector<std::string>& files) {
    fs::create_directories(root);
    for (const auto& file : files)
        test::writeFile(root / file, "content of " + file);
    // The target is relative, so the link names the sibling file "one" in the same folder.
    fs::create_symlink("one", root / "link");
    // The walk covers everything below the root but not the root itself, hence the separate call
    // for the root.
    for (auto& entry : fs::recursive_directory_iterator(root))
        test::setModified(entry.path(), 1600000000);
    test::setModified(root, 1600000000);
}

// A private folder on tmpfs, which lists entries in reverse creation order (unlike ext4,
// whose order depends on the names alone).
struct ShmFolder {
    ShmFolder() {
        // mkdtemp rewrites the X characters in place and creates the folder; on failure path stays
        // empty, which the test checks before using it.
        std::string pattern = "/dev/shm/qivo-test-XXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ShmFolder() {
        // The error code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
    fs::path path;
};

}  // namespace

TEST(SecondsText, ShortestRoundTripWithADecimalPoint) {
    // Each text is the shortest that reads back to the same double and always has a decimal point:
    // whole numbers get ".0", and very large or small values are written out in full rather than
    // with an exponent, as 1e22 and 1e-7 show. 1700000000.123456789 stops at seven decimals
    // because those already read back to the same double.
    const std::vector<std::pair<double, std::string>> cases = {
        {1700000000.0, "1700000000.0"},
        {1700000000.123456789, "1700000000.1234567"},
        {-62135596800.0, "-62135596800.0"},
        {0.0, "0.0"},
        {-1.5, "-1.5"},
        {1e22, "10000000000000000000000.0"},
        {1e-7, "0.0000001"},
        {1700000000.25, "1700000000.25"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(secondsText(value), text);
        // strtod must give back the exact value, so the printed text loses nothing.
        EXPECT_EQ(std::strtod(secondsText(value).c_str(), nullptr), value) << text;
    }
}

TEST(Inspection, SignatureTextCoversTheItemThenItsTreeInPathOrder) {
    TempFolder place;
    const fs::path root = fs::canonical(place.path()) / "item";
    // "b" < "b.c" < "b/x" in byte order: a folder's contents come after a sibling "b.c".
    test::writeFile(root / "b/x", "hello");
    test::writeFile(root / "b.c", "1");
    // Links to a folder and to a file are neither counted nor folded in, so neither link appears
    // in the expected text.
    fs::create_directory_symlink(root / "b", root / "a-link");
    fs::create_symlink(root / "b/x", root / "b/y-link");
    test::setModified(root / "b/x", 1700000000.25);
    test::setModified(root / "b.c", 1600000000);
    test::setModified(root / "b", 1500000000);
    test::setModified(root, 1400000000);

    CleanerEngine engine(place.path());
    auto result = engine.inspect(root);
    ASSERT_TRUE(result);
    const std::string r = root.native();
    // One piece per recorded entry, path then modification time then allocated bytes, joined with
    // no separator, in byte order of the full paths: root, root/b, root/b.c, root/b/x. Folders are
    // recorded, links are not.
    const std::string folded = r + ":1400000000.0:" + std::to_string(allocated(root)) + r +
                               "/b:1500000000.0:" + std::to_string(allocated(root / "b")) + r +
                               "/b.c:1600000000.0:" + std::to_string(allocated(root / "b.c")) + r +
                               "/b/x:1700000000.25:" + std::to_string(allocated(root / "b/x"));
    // Only files add to bytes; the folders' own blocks show in the folded text but not in the
    // total.
    const std::int64_t bytes = allocated(root / "b.c") + allocated(root / "b/x");
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(result->bytes, bytes);
    EXPECT_EQ(result->latest, 1700000000.25);
    // The signature is bytes:file count:latest:hash; the count 2 is the files b.c and b/x, and
    // 1700000000.25 is b/x's time, the newest in the tree.
    EXPECT_EQ(result->signature,
              std::to_string(bytes) + ":2:1700000000.25:" + std::to_string(fnv1a(folded)));
}

TEST(Inspection, SingleFileEmptyFolderAndLink) {
    TempFolder place;
    const fs::path base = fs::canonical(place.path());
    test::writeFile(base / "file", std::string(10000, 'x'));
    test::setModified(base / "file", 1650000000.5);
    fs::create_directories(base / "empty");
    test::setModified(base / "empty", 1650000001);
    fs::create_directories(base / "target/inner");
    test::writeFile(base / "target/inner/data", "data");
    fs::create_directory_symlink(base / "target", base / "link");

    CleanerEngine engine(place.path());
    auto file = engine.inspect(base / "file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->bytes, allocated(base / "file"));
    EXPECT_EQ(file->latest, 1650000000.5);
    // A single file counts 1 and its own time is the latest.
    EXPECT_TRUE(file->signature.starts_with(std::to_string(file->bytes) + ":1:1650000000.5:"));

    auto empty = engine.inspect(base / "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes, 0);
    // An empty folder has no files and no bytes, yet its own modification time is the latest.
    EXPECT_TRUE(empty->signature.starts_with("0:0:1650000001.0:"));

    // A link is neither recorded nor walked.
    auto link = engine.inspect(base / "link");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->bytes, 0);
    EXPECT_EQ(link->latest, earliestDate);
    // Nothing is folded, so the hash is the FNV starting value, and latest stays at earliestDate,
    // whose text is the negative seconds shown.
    EXPECT_EQ(link->signature, "0:0:-62135596800.0:" + std::to_string(0xcbf29ce484222325ULL));

    // A path that doesn't exist gives no inspection at all.
    EXPECT_FALSE(engine.inspect(base / "missing"));
}

// The latest status-change time over the item and everything inside, links included; reading
// the tree again leaves it where it was.
TEST(Inspection, LatestStatusChangeTimeCoversEveryEntryLinksIncluded) {
    TempFolder place;
    const fs::path tree = fs::canonical(place.path()) / "tree";
    buildTree(tree, {"one", "sub/two"});
    const auto changedOf = [](const fs::path& path) {
        struct stat st;
        lstat(path.c_str(), &st);
        // Status-change time in nanoseconds, the unit the engine's changed value is compared in.
        return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    };
    CleanerEngine engine(place.path());
    // Each round makes a different entry the newest: a file deep inside, the link, then the root
    // itself.
    for (const fs::path& last : {tree / "sub/two", tree / "link", tree}) {
        // Status-change times advance with the kernel's clock tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        test::setModified(last, 1600000000);  // changes this entry alone
        const auto inspection = engine.inspect(tree);
        ASSERT_TRUE(inspection);
        EXPECT_EQ(inspection->changed, changedOf(last)) << last;
        // A second inspection gives the same value, so reading the tree does not itself update any
        // status-change time.
        EXPECT_EQ(engine.inspect(tree)->changed, inspection->changed) << last;
    }
}

TEST(Inspection, SameTreeSameSignatureWhateverTheListingOrderAndChangesShow) {
    ShmFolder place;
    ASSERT_FALSE(place.path.empty());
    const fs::path item = place.path / "item";
    const std::vector<std::string> files = {"one", "two/three", "two/four", "two.x", "z/y/x"};
    CleanerEngine engine(place.path);

    buildTree(item, files);
    // The listing order as the folder gives it, compared again after the rebuild in reverse
    // creation order.
    const auto firstOrder = fm().list(item.native());
    auto before = engine.inspect(item);
    ASSERT_TRUE(before);
    fs::remove_all(item);
    // Same names, contents and times, created in reverse, so only the listing order differs on
    // tmpfs.
    buildTree(item, std::vector<std::string>(files.rbegin(), files.rend()));
    ASSERT_NE(fm().list(item.native()), firstOrder);  // the fixture really lists differently
    auto after = engine.inspect(item);
    ASSERT_TRUE(after);
    // Equal signatures show the engine orders entries itself rather than following the listing.
    EXPECT_EQ(before->signature, after->signature);

    // A new modification time deep inside.
    test::setModified(item / "z/y/x", 1600000001);
    auto touched = engine.inspect(item);
    ASSERT_TRUE(touched);
    EXPECT_NE(touched->signature, after->signature);
    EXPECT_EQ(touched->latest, 1600000001);

    // A link removed: only its folder's new modification time shows.
    fs::remove(item / "link");
    auto unlinked = engine.inspect(item);
    ASSERT_TRUE(unlinked);
    EXPECT_NE(unlinked->signature, touched->signature);
    // Putting the folder's time back restores the earlier signature exactly, since the link never
    // took part in it.
    test::setModified(item, 1600000000);
    EXPECT_EQ(engine.inspect(item)->signature, touched->signature);

    // Only permissions changed: nothing shows.
    chmod((item / "one").c_str(), 0600);
    // chmod moves the status-change time, which is not part of the signature.
    EXPECT_EQ(engine.inspect(item)->signature, touched->signature);
}

TEST(Inspection, AnUnreadableEntryDeepInsideGivesNothing) {
    TempFolder place;
    const fs::path base = fs::canonical(place.path());
    // Fifty readable files sit beside the guarded folder, so the walk meets it among many entries.
    for (int i = 0; i < 50; ++i)
        test::writeFile(base / "item/a/b" / ("f" + std::to_string(i)), "x");
    test::writeFile(base / "item/a/b/c/secret/file", "x");
    // Only the owner may enter secret, so a user other than root cannot list it.
    chmod((base / "item/a/b/c/secret").c_str(), 0700);
    CleanerEngine engine(place.path());
    // Root reads everything: the tree is fine for it.
    ASSERT_TRUE(engine.inspect(base / "item"));
    // The exit status tells which check failed: 1 if the tree still gave an inspection, 2 if a
    // readable file inside it gave none.
    int status = test::runAsNobody([&] {
        if (engine.inspect(base / "item"))
            return 1;
        if (!engine.inspect(base / "item/a/b/f1"))
            return 2;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(Inspection, AStopDuringTheWalkGivesNothing) {
    TempFolder place;
    const fs::path base = fs::canonical(place.path());
    for (int i = 0; i < 100; ++i)
        test::writeFile(base / "item" / ("f" + std::to_string(i)), "x");
    int polls = 0;
    // The stop check answers true from its 91st poll on.
    CleanerEngine stopping(place.path(), {}, [&] { return ++polls > 90; });
    EXPECT_FALSE(stopping.inspect(base / "item"));
    // Exactly 91 polls: inspection gives up at the first true answer and asks no more.
    EXPECT_EQ(polls, 91);
    // The same tree with a check that never stops is inspected to the end, so the failure above
    // comes from the stop alone.
    CleanerEngine going(place.path(), {}, [&] { return false; });
    EXPECT_TRUE(going.inspect(base / "item"));
}
