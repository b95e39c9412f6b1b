/*
 * Builds a fake home tree for the scan benchmarks and points the environment at private folders.
 * buildSyntheticHome first lists every leaf folder with its file count and extension, then worker
 * threads claim leaves through one shared atomic index and write their files. Once all workers
 * have joined, two project marker files are created and a deepest-first walk stamps every file and
 * folder with the same time from oldTime(). useHome only sets environment variables and makes the
 * folders beside the home; the home folder itself must exist before buildSyntheticHome runs.
 */
#pragma once

// The synthetic home the scan benchmarks walk: about 340,000 entries, every one two days old.
// Application caches, an npm cache, Flatpak apps (their caches beside their data) and three
// projects: sources, installed dependencies (node_modules), release outputs (target/release) and
// the rebuildable caches among them.

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qivo::bench {

namespace synthetic {

// The stamp is computed once, on the first call, as two days (2 × 86400 s) before that moment with
// zero nanoseconds. Every caller gets a reference to that same value, so all entries end up with
// identical times.
inline timespec& oldTime() {
    static timespec old = [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        timespec t{};
        t.tv_sec = static_cast<time_t>(
            std::chrono::duration_cast<std::chrono::seconds>(now).count() - 2 * 86400);
        return t;
    }();
    return old;
}

// Ends the whole program with status 1. Being noreturn, callers need no value after it.
[[noreturn]] inline void fail(const std::string& message) {
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    std::exit(1);
}

// One folder and how many files go into it.
struct Leaf {
    std::filesystem::path folder;
    int files;
    // Appended to every file name; an empty string gives bare names such as f0.
    const char* extension;
};

// O_EXCL makes an already existing file fatal, so a folder must not appear twice in the leaf list
// and the home must start without these files.
inline void writeFiles(const Leaf& leaf) {
    std::filesystem::create_directories(leaf.folder);
    const std::string content(3000, 'q');
    timespec times[2] = {oldTime(), oldTime()};
    for (int i = 0; i < leaf.files; ++i) {
        std::string path = leaf.folder.native() + "/f" + std::to_string(i) + leaf.extension;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            fail("cannot create " + path + ": " + std::strerror(errno));
        // Sizes cycle through 100, 500, …, 2500 bytes as i % 7 runs from 0 to 6; for example, i =
        // 9 gives 100 + 2 × 400 = 900. The 3000-byte content always covers the largest size.
        const size_t size = 100 + static_cast<size_t>(i % 7) * 400;
        if (write(fd, content.data(), size) != static_cast<ssize_t>(size))
            fail("cannot write " + path);
        // Only the file's own time is set here; writing the file changes its folder's time, which
        // ageEntry corrects later.
        futimens(fd, times);
        close(fd);
    }
}

// Without O_EXCL or O_TRUNC, a file that already exists keeps its contents. A new file stays empty
// and gets the old time only in the later walk.
inline void touchFile(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create " + path.native());
    close(fd);
}

// Callback for nftw. Only folders and regular files are stamped, and any error from utimensat is
// ignored. Returning 0 keeps the walk going.
inline int ageEntry(const char* path, const struct stat* st, int, FTW*) {
    if (S_ISDIR(st->st_mode) || S_ISREG(st->st_mode)) {
        timespec times[2] = {oldTime(), oldTime()};
        utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
    }
    return 0;
}

// Two lowercase hex digits for values 0–255, for example 10 → "0a".
inline std::string hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

}  // namespace synthetic

// Points HOME at `root`/home and the other private folders (configuration, data, cache,
// runtime, TMPDIR) at folders beside it, made now; the home itself is built by the caller.
inline void useHome(const std::filesystem::path& root) {
    // The final 1 overwrites values inherited from the parent.
    setenv("HOME", (root / "home").c_str(), 1);
    for (const auto& [name, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"},
          std::pair{"TMPDIR", "tmp"}}) {
        std::filesystem::create_directories(root / folder);
        setenv(name, (root / folder).c_str(), 1);
    }
    // XDG_RUNTIME_DIR is expected to be private to its owner, hence 0700.
    chmod((root / "runtime").c_str(), 0700);
}

// Builds the home in `home` (which must exist) with as many threads as there are cores.
inline void buildSyntheticHome(const std::filesystem::path& home) {
    using synthetic::hex;
    using synthetic::Leaf;
    std::vector<Leaf> leaves;
    // 64 apps × 64 parts × 40 files gives 163,840 files, about half of the whole tree.
    for (int app = 0; app < 64; ++app) {
        for (int part = 0; part < 64; ++part)
            leaves.push_back({home / ".cache" / ("app" + std::to_string(app)) / hex(part), 40, ""});
    }
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 16; ++b)
            leaves.push_back({home / ".npm/_cacache/content-v2/sha512" / hex(a) / hex(b), 20, ""});
        for (int b = 0; b < 8; ++b)
            leaves.push_back({home / ".npm/_cacache/index-v5" / hex(a) / hex(b), 5, ""});
    }
    for (int app = 0; app < 12; ++app) {
        const auto folder = home / ".var/app" / ("org.example.App" + std::to_string(app));
        for (int part = 0; part < 16; ++part)
            leaves.push_back({folder / "cache" / hex(part), 25, ""});
        leaves.push_back({folder / "data", 40, ""});
        leaves.push_back({folder / "config", 5, ""});
    }
    const std::filesystem::path projects = home / "projects";
    for (int i = 0; i < 200; ++i)
        leaves.push_back({projects / "web/src" / ("module" + std::to_string(i)), 10, ".ts"});
    for (int i = 0; i < 1000; ++i)
        leaves.push_back(
            {projects / "web/node_modules/.cache/babel" / hex(i % 256) / std::to_string(i), 30,
             ""});
    for (int i = 0; i < 500; ++i)
        leaves.push_back(
            {projects / "web/node_modules" / ("package" + std::to_string(i)) / "lib", 30, ".js"});
    for (int i = 0; i < 500; ++i)
        leaves.push_back({projects / "web/.next/cache/webpack" / std::to_string(i), 30, ""});
    for (int i = 0; i < 200; ++i) {
        const std::filesystem::path package = projects / "py/lib" / ("pkg" + std::to_string(i));
        leaves.push_back({package, 20, ".py"});
        leaves.push_back({package / "__pycache__", 20, ".pyc"});
    }
    for (int i = 0; i < 300; ++i)
        leaves.push_back(
            {projects / "rust/target/debug/incremental" / ("unit" + std::to_string(i)), 30, ""});
    for (int i = 0; i < 200; ++i)
        leaves.push_back(
            {projects / "rust/target/release/deps" / ("unit" + std::to_string(i)), 30, ""});

    // The post-increment hands out each index exactly once, so each leaf is written by a single
    // thread. A worker stops as soon as its index passes the end of the list.
    std::atomic<size_t> next = 0;
    std::vector<std::thread> workers;
    // At least two threads run, even when hardware_concurrency reports 0 or 1.
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < leaves.size(); i = next++)
                synthetic::writeFiles(leaves[i]);
        });
    }
    for (auto& worker : workers)
        worker.join();
    // These are made only after the workers finish, inside project folders that already exist; the
    // walk that follows gives them the old time too.
    synthetic::touchFile(projects / "web/package.json");
    synthetic::touchFile(projects / "rust/Cargo.toml");
    // Folders last, deepest first: creating their contents changed their dates.
    if (nftw(home.c_str(), synthetic::ageEntry, 64, FTW_PHYS | FTW_DEPTH) != 0)
        synthetic::fail("cannot date the synthetic home");
}

}  // namespace qivo::bench
