#pragma once

// Shared helpers for the tests. The test main points HOME, XDG_* and TMPDIR at a private
// temporary folder before any test runs, so nothing here can reach the real home or Trash.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qivo::test {

// The private root the test main made (HOME and TMPDIR live below it).
const std::filesystem::path& testRoot();

// A fresh folder below TMPDIR, removed with everything in it when the object goes away.
// It is world-readable so that code run as an unprivileged user can reach it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

// Writes `content` to `path`, creating missing parent folders.
void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);
// Sets the modification (and access) time of the entry itself, links not followed.
void setModified(const std::filesystem::path& path, double secondsSince1970);
// Makes every entry of a tree (the root included) `secondsAgo` old.
void ageTree(const std::filesystem::path& root, double secondsAgo);
double now();

// Runs `body` in a child process with a mount table of its own, so that what it mounts is
// never seen outside; returns 0 when the body added no test failure, 3 when no private mount
// table could be made.
int inPrivateMounts(const std::function<void()>& body);
// Mounts a fresh tmpfs at `at` (made when missing); `options` as for mount(8), e.g. "mode=0755".
void mountTmpfs(const std::filesystem::path& at, const std::string& options = "mode=0755");

// Runs `body` in a child process that has dropped to the user "nobody"; returns its exit
// status (the body's return value), or -1 when the child did not exit normally.
// Root reads everything whatever the mode, so tests of unreadable entries run their code here.
// What the body runs or reads of the build (the helper programs, the sanitizer's suppressions)
// is reached from a copy where the checkout lies in a folder others may not enter.
int runAsNobody(const std::function<int()>& body);
uid_t nobodyUid();
// `path` itself when the user nobody can reach it, else a copy that it can, made once in the
// test program's temporary folder (a folder is copied whole). The copy keeps the last two names of
// the path, so that the helpers of a libexec/qivo folder still find each other.
std::filesystem::path reachableByNobody(const std::filesystem::path& path);

// The description of what `body` throws, or "<no error>".
std::string messageOf(const std::function<void()>& body);

// "%41" → "A": the percent-encoding of Trash info files, undone.
std::string percentDecoded(const std::string& text);

// A real child process that keeps something of `path` in use until the object goes away:
// `script` runs under /bin/sh with the path as $1 and prints "ready" once it holds it.
class Holder {
public:
    Holder(const std::string& script, const std::filesystem::path& path);
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

private:
    pid_t m_pid = -1;
};

// A TCP listener on 127.0.0.1 (a port of its own) that counts the connections made to it.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return m_port; }
    // Connections made since the last call.
    int connections() const;

private:
    int m_fd = -1;
    int m_port = 0;
};

// Every process below `root` (its children, theirs, …), from /proc; for the first process of a
// sandbox also every process that joined its process namespace, and theirs.
std::vector<pid_t> processesBelow(pid_t root);
// The executable's file name of a process; empty once it is gone.
std::string processName(pid_t pid);
// True once the process has ended (gone, or a zombie nobody collected yet).
bool processEnded(pid_t pid);

}  // namespace qivo::test
