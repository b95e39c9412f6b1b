/*
 * Checks how CleanerEngine finds caches inside project folders. projectCandidates reads a folder's
 * marker files and proposes the matching cache folders that exist, scanProjects walks the project
 * roots and reports each proposal through a callback, and projectAllowed later rechecks a single
 * cache against its marker. The helpers collect proposals in callback order and build folder
 * trees, and results are compared as paths relative to a base so they do not depend on where the
 * temporary folder lies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cleaner/engine/cleaner_engine.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace qivo;
using qivo::test::TempFolder;

namespace {

// One scanProjects callback call, with its four arguments kept as given.
struct Added {
    fs::path url;
    std::string category;
    std::string reason;
    bool caution;
};

// scanProjects returns nothing itself; proposals arrive through the callback in walk order, which
// this vector keeps.
std::vector<Added> proposals(const CleanerEngine& engine) {
    std::vector<Added> added;
    engine.scanProjects([&](const fs::path& url, const std::string& category,
                            const std::string& reason, bool caution) {
        added.push_back({url, category, reason, caution});
    });
    return added;
}

// lexically_relative gives paths such as web/.turbo regardless of where base lies.
std::vector<std::string> relativeUrls(const std::vector<Added>& added, const fs::path& base) {
    std::vector<std::string> urls;
    for (const auto& a : added)
        urls.push_back(a.url.lexically_relative(base).native());
    return urls;
}

void makeFolders(const fs::path& base, const std::vector<std::string>& folders) {
    for (const auto& folder : folders)
        fs::create_directories(base / folder);
}

// Each file holds one byte; the tests use these files only as markers that exist.
void makeFiles(const fs::path& base, const std::vector<std::string>& files) {
    for (const auto& file : files)
        test::writeFile(base / file, "x");
}

}  // namespace

TEST(ProjectCandidates, MarkersProposeOnlyExistingCachesInTableOrder) {
    TempFolder place;
    // p is canonical so proposed paths, which the engine resolves, compare equal to it.
    const fs::path p = fs::canonical(place.path());
    // Markers per folder: web has package.json, android both gradle files, rust Cargo.toml, py a
    // .py file, pysub one only in a subfolder, all one of each, bare none, cased a .py file with
    // an upper-case extension.
    makeFiles(p, {"web/package.json", "android/build.gradle", "android/build.gradle.kts",
                  "rust/Cargo.toml", "py/main.py", "pysub/sub/tool.py", "all/package.json",
                  "all/build.gradle.kts", "all/Cargo.toml", "all/setup.py", "bare/readme.md",
                  "cased/tool.PY"});
    makeFolders(p,
                {"web/node_modules/.cache", "web/.next/cache", "android/.gradle",
                 "rust/target/debug/incremental", "py/__pycache__", "pysub/__pycache__",
                 "all/.angular/cache", "all/.turbo", "all/.gradle", "all/target/debug/incremental",
                 "all/__pycache__", "bare/.turbo", "cased/__pycache__"});
    CleanerEngine engine(p);

    // Rows follow the engine's table order, not alphabetic order: in web, .next/cache precedes
    // node_modules/.cache. android's two gradle markers yield one row; pysub shows a marker must
    // sit in the folder itself; cased shows the extension match is case sensitive; bare shows a
    // cache without a marker is not proposed; missing yields nothing without throwing.
    const std::map<std::string, std::vector<std::pair<std::string, std::string>>> expected = {
        {"web",
         {{".next/cache", "Next.js build cache"},
          {"node_modules/.cache", "JavaScript build-tool cache"}}},
        {"android", {{".gradle", "Gradle project cache"}}},
        {"rust", {{"target/debug/incremental", "Rust incremental compilation cache"}}},
        {"py", {{"__pycache__", "Python bytecode cache"}}},
        {"pysub", {}},
        {"all",
         {{".turbo", "Turborepo task cache"},
          {".angular/cache", "Angular build cache"},
          {".gradle", "Gradle project cache"},
          {"target/debug/incremental", "Rust incremental compilation cache"},
          {"__pycache__", "Python bytecode cache"}}},
        {"bare", {}},
        {"cased", {}},
        {"missing", {}},
    };
    for (const auto& [folder, rows] : expected) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& c : engine.projectCandidates(p / folder))
            got.emplace_back(c.url.lexically_relative(p / folder).native(), c.label);
        EXPECT_EQ(got, rows) << folder;
    }
}

TEST(ScanProjects, WalksDepthFirstWithinLimitsAndProposesEachCacheOnce) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    const fs::path p = home / "projects";
    // deep reaches eight levels below projects; its d9 child lies one level further.
    std::string deep = "d1/d2/d3/d4/d5/d6/d7/d8";
    makeFiles(p, {"web/package.json", deep + "/package.json", deep + "/d9/package.json",
                  "outside/package.json"});
    makeFolders(p, {"web/.next/cache", "web/.turbo", "web/node_modules/.cache", deep + "/.turbo",
                    deep + "/d9/.turbo", "outside/.turbo"});
    // Folders that are never entered, though each holds a project with a cache.
    for (const char* name :
         {".git", "node_modules", "vendor", ".venv", "venv", ".build", "build", "dist", "target",
          ".next", ".turbo", ".gradle", ".angular", "__pycache__", "Pods", "Carthage", ".other"}) {
        // Each skipped folder holds a project with its own marker and cache, so any descent into
        // one would add an inner proposal to the expected list.
        makeFiles(p / "web" / name, {"inner/package.json"});
        makeFolders(p / "web" / name, {"inner/.turbo"});
    }
    // "outside" is walked as itself, never through the link.
    fs::create_directory_symlink(p / "outside", p / "web/linked");

    // Roots: projects, web inside it, "/" and the home; only the first two are walked.
    std::vector<std::string> texts;
    // The second root lies inside the first: its caches are proposed once.
    CleanerEngine engine(
        home, {p, p / "web", "/", home}, [] { return false; },
        [&](const std::string& text) { texts.push_back(text); });
    const auto added = proposals(engine);
    auto urls = relativeUrls(added, p);
    // Sorted because this test checks which caches are proposed; their order is covered by the
    // previous test.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{deep + "/.turbo", "outside/.turbo", "web/.next/cache",
                                              "web/.turbo", "web/node_modules/.cache"}));
    // Every proposal carries the same category and no caution flag.
    for (const auto& a : added) {
        EXPECT_EQ(a.category, "Project caches");
        EXPECT_FALSE(a.caution);
    }
    auto next = std::find_if(added.begin(), added.end(),
                             [&](const Added& a) { return a.url == p / "web/.next/cache"; });
    ASSERT_NE(next, added.end());
    // The reason is the candidate's label followed by one fixed text shared by project caches.
    EXPECT_EQ(next->reason,
              "Next.js build cache. Recreated by the next build; close development servers "
              "first. Source, installed dependencies and release outputs are excluded.");

    // Depth 8 is examined, depth 9 never visited; the second root is walked again (its texts
    // repeat) but proposes nothing new; "/" and the home folder are skipped.
    auto count = [&](const std::string& text) {
        return std::count(texts.begin(), texts.end(), text);
    };
    // Progress texts name the folder by its last path component, starting with the first root.
    EXPECT_EQ(texts.front(), "Checking project caches: projects");
    EXPECT_EQ(count("Checking project caches: d8"), 1);
    EXPECT_EQ(count("Checking project caches: d9"), 0);
    // web is seen twice: once inside projects and once as the second root.
    EXPECT_EQ(count("Checking project caches: web"), 2);
    EXPECT_EQ(count("Checking project caches: inner"), 0);
    EXPECT_EQ(count("Checking project caches: linked"), 0);
    EXPECT_EQ(count("Checking project caches: outside"), 1);
    // The home, given as a root, is never announced.
    EXPECT_EQ(count("Checking project caches: " + home.filename().native()), 0);
}

TEST(ScanProjects, LinkedCandidateIsProposedAndAStopEndsTheWalk) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    const fs::path p = home / "projects";
    makeFiles(p, {"a/package.json", "b/package.json", "elsewhere/cache/file"});
    makeFolders(p, {"a/.turbo", "b/.turbo"});
    // a/.next is a link to elsewhere/cache, which holds its own cache folder, so a/.next/cache
    // resolves to a real folder.
    fs::create_directory_symlink(p / "elsewhere/cache", p / "a/.next");
    fs::create_directories(p / "elsewhere/cache/cache");

    // A candidate that exists through a link is still proposed; the rules refuse it later.
    CleanerEngine engine(home, {p});
    auto urls = relativeUrls(proposals(engine), p);
    EXPECT_NE(std::find(urls.begin(), urls.end(), "a/.next/cache"), urls.end());
    // finding() built for that path yields a result that tests false.
    EXPECT_FALSE(engine.finding(p / "a/.next/cache", "Project caches", "r", false, {}));

    // Stopped after the first folder: nothing more is sent or added.
    std::vector<std::string> texts;
    // The progress callback raises the stop flag, so cancelled() reports true right after the
    // first text.
    bool stop = false;
    CleanerEngine stopping(
        home, {p, p / "a"}, [&] { return stop; },
        [&](const std::string& text) {
            texts.push_back(text);
            stop = true;
        });
    // Nothing is proposed, and the second root is never started.
    EXPECT_TRUE(proposals(stopping).empty());
    EXPECT_EQ(texts, std::vector<std::string>{"Checking project caches: projects"});
}

TEST(ProjectAllowed, ConfirmsCachesWhileTheirMarkerRemains) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    const fs::path p = home / "projects";
    makeFiles(p, {"web/package.json", "rust/Cargo.toml"});
    makeFolders(p, {"web/.next/cache", "rust/target/debug/incremental", "other/.next/cache"});
    makeFiles(home, {"loose/package.json"});
    makeFolders(home, {"loose/.turbo"});
    // Only p is a project root; the loose folder sits directly in the home.
    CleanerEngine engine(home, {p});

    EXPECT_TRUE(engine.projectAllowed(p / "web/.next/cache"));
    EXPECT_TRUE(engine.projectAllowed(p / "rust/target/debug/incremental"));
    // Only exact cache paths are allowed; the folders that contain them are not.
    EXPECT_FALSE(engine.projectAllowed(p / "web/.next"));
    EXPECT_FALSE(engine.projectAllowed(p / "rust/target/debug"));
    // other has a cache but no marker beside it.
    EXPECT_FALSE(engine.projectAllowed(p / "other/.next/cache"));
    EXPECT_FALSE(engine.projectAllowed(home / "loose/.turbo"));  // not below a project root
    // Once the marker is removed the same cache is refused, so the check runs at call time and is
    // not remembered from a walk.
    fs::remove(p / "web/package.json");
    EXPECT_FALSE(engine.projectAllowed(p / "web/.next/cache"));
}

// A folder mark ("/" at the end) never makes two paths differ: not for the home, not for a
// project root, not for the caches below it.
TEST(ProjectCaches, FolderMarksDoNotChangeWhatIsWalkedOrAllowed) {
    TempFolder place;
    const fs::path home = fs::canonical(place.path());
    makeFiles(home, {"package.json", "web/package.json"});
    makeFolders(home, {".turbo", "web/.turbo"});
    // Each case gives the home text, the root text and the proposals expected relative to home.
    struct Case {
        std::string home;
        std::string root;
        std::vector<std::string> proposed;
    };
    const std::string h = home.native();
    // Trailing slashes vary on both sides: web with and without one, home with one, a root equal
    // to the home, and "//" standing for "/".
    const std::vector<Case> cases = {
        {h, h + "/web/", {"web/.turbo"}},
        {h + "/", h + "/web", {"web/.turbo"}},
        {h + "/", h, {}},  // the home is never walked as a project
        {h, h + "/", {}},
        {h, "//", {}},  // nor is "/"
    };
    for (const auto& c : cases) {
        // A fresh engine per case, so nothing carries over between spellings.
        CleanerEngine engine(c.home, {c.root});
        EXPECT_EQ(relativeUrls(proposals(engine), home), c.proposed) << c.home << " " << c.root;
        // Where a cache is proposed, both projectAllowed and allowed must accept the same path
        // spelled without any slash.
        if (!c.proposed.empty()) {
            EXPECT_TRUE(engine.projectAllowed(home / "web/.turbo")) << c.home << " " << c.root;
            EXPECT_TRUE(engine.allowed(home / "web/.turbo")) << c.home << " " << c.root;
        }
    }
}
