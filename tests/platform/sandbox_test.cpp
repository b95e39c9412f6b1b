#include "platform/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

#include "platform/linux/child_spawn.h"
#include "platform/linux/sandbox_host.h"
#include "tests/support/test_support.h"

using namespace qivo;
using namespace qivo::platform;
using qivo::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const std::string bwrap = "/usr/bin/bwrap";
const std::string noSandbox = "/nonexistent/bwrap";

// bash runs `script` with `args` as $1…; what it writes to descriptor 3 is the report.
SandboxJob shell(const std::string& script, const std::vector<std::string>& args = {},
                 const std::string& sandbox = bwrap) {
    SandboxJob job;
    job.program = "/usr/bin/bash";
    job.arguments = {"-c", script, "job"};
    job.arguments.insert(job.arguments.end(), args.begin(), args.end());
    job.sandboxProgram = sandbox;
    return job;
}

// The tests' sandbox host, shared by every hosted job as the program's own is.
std::shared_ptr<SandboxHost> testHost() {
    static auto host = std::make_shared<SandboxHost>(
        QIVO_TEST_SANDBOX_HOST, std::vector<std::string>{}, QIVO_TEST_SANDBOX_HOLD);
    return host;
}

// Each way a job can run: started in its sandbox, forked into it by a host, without a sandbox.
enum class Way { sandboxed, hosted, unsandboxed };

SandboxJob shell(const std::string& script, const std::vector<std::string>& args, Way way) {
    SandboxJob job = shell(script, args, way == Way::unsandboxed ? noSandbox : bwrap);
    if (way == Way::hosted)
        job.host = testHost();
    return job;
}

const char* name(Way way) {
    return way == Way::sandboxed ? "sandboxed" : way == Way::hosted ? "hosted" : "unsandboxed";
}

std::string text(const JobResult& result) {
    return std::string(result.report.begin(), result.report.end());
}

void writeTo(const std::string& path, const std::string& content) {
    std::ofstream(path) << content;
}

// Runs `body` in a child process where user namespaces cannot be made, as the user nobody:
// the situation of a system that forbids them (root could still sandbox without one).
int runWithoutUserNamespaces(const std::function<int()>& body) {
    int ready[2], mapped[2];
    if (::pipe(ready) != 0 || ::pipe(mapped) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        char byte = 0;
        if (::unshare(CLONE_NEWUSER) != 0 || ::write(ready[1], "x", 1) != 1 ||
            ::read(mapped[0], &byte, 1) != 1)
            _exit(120);
        writeTo("/proc/sys/user/max_user_namespaces", "0\n");
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            _exit(121);
        _exit(body());
    }
    char byte = 0;
    if (::read(ready[0], &byte, 1) == 1) {
        const std::string proc = "/proc/" + std::to_string(pid);
        writeTo(proc + "/uid_map", "0 0 1\n65534 65534 1\n");
        writeTo(proc + "/gid_map", "0 0 1\n65534 65534 1\n");
    }
    if (::write(mapped[1], "x", 1) != 1)
        ADD_FAILURE() << "child lost";
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (int fd : {ready[0], ready[1], mapped[0], mapped[1]})
        ::close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Sandbox, AJobSeesOnlyItsInputAndFolderAndNoNetwork) {
    ASSERT_TRUE(sandboxAvailability(bwrap).available) << sandboxAvailability(bwrap).reason;
    for (Way way : {Way::sandboxed, Way::hosted}) {
        SCOPED_TRACE(name(way));
        TempFolder place;
        test::writeFile(place / "in.txt", "input");
        test::writeFile(place / "canary.txt", "secret");
        fs::create_directories(place / "out");
        test::LoopbackListener listener;

        SandboxJob job = shell(
            R"sh(
        say() { printf '%s\n' "$1" >&3; }
        say "$(cat "$1")"
        cat "$2" >&3 2>/dev/null && say canary-read
        [ -e "$2" ] && say canary-seen
        echo x > "$3/written" && say folder-written
        (echo x > "$1") 2>/dev/null && say input-written
        touch /usr/qivo-probe 2>/dev/null && say system-written
        [ -e "$4" ] && say home-seen
        [ -w /proc/sys/kernel/core_pattern ] && say kernel-settings-writable
        (exec 5<>"/dev/tcp/127.0.0.1/$5") 2>/dev/null && say connected
        [ -d /sys/devices/system/node/node0 ] && say memory-nodes-seen
        touch /sys/devices/system/node/qivo-probe 2>/dev/null && say memory-nodes-writable
        say "$HOME $TMPDIR"
    )sh",
            {(place / "in.txt").native(), (place / "canary.txt").native(), (place / "out").native(),
             (test::testRoot() / "home").native(), std::to_string(listener.port())},
            way);
        job.sandbox.input = (place / "in.txt").native();
        job.sandbox.writable = {(place / "out").native()};
        const JobResult result = runSandboxed(job);
        EXPECT_TRUE(result.sandboxed);
        EXPECT_EQ(result.end, JobEnd::exited);
        EXPECT_EQ(result.code, 0);
        // The memory nodes are seen as they are, so that libraries size their work by them.
        const bool nodes = fs::is_directory("/sys/devices/system/node/node0");
        EXPECT_EQ(text(result), std::string("input\nfolder-written\n") +
                                    (nodes ? "memory-nodes-seen\n" : "") + "/tmp /tmp\n");
        EXPECT_EQ(test::readFile(place / "out/written"), "x\n");
        EXPECT_EQ(test::readFile(place / "in.txt"), "input");
        EXPECT_EQ(listener.connections(), 0);
    }
}

TEST(Sandbox, AHostedJobHoldsNoPrivilegeAndNothingOfItsHost) {
    const auto describe = [] {
        SandboxJob job;
        job.program = QIVO_TEST_SANDBOX_HOST;
        job.arguments = {"--describe"};
        job.host = testHost();
        return runSandboxed(job);
    };
    const JobResult first = describe();
    ASSERT_EQ(first.end, JobEnd::exited) << first.code;
    EXPECT_TRUE(first.sandboxed);
    // No capability in any set, none to be gained, only its own descriptors (and the socket it
    // tells its end on, which no program it starts gets), in the private /tmp.
    EXPECT_EQ(text(first),
              "CapInh:\t0000000000000000\nCapPrm:\t0000000000000000\n"
              "CapEff:\t0000000000000000\nCapBnd:\t0000000000000000\n"
              "CapAmb:\t0000000000000000\nNoNewPrivs:\t1\nfds: 0 1 2 3 4(cloexec)\ncwd: /tmp\n");

    // Jobs are forks of one host; one that has gone is started again for the next job.
    const int host = testHost()->pid();
    ASSERT_GT(host, 0);
    EXPECT_EQ(describe().end, JobEnd::exited);
    EXPECT_EQ(testHost()->pid(), host);
    ::kill(host, SIGKILL);
    for (int i = 0; i < 500 && !test::processEnded(host); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(test::processEnded(host));
    const JobResult again = describe();
    EXPECT_EQ(again.end, JobEnd::exited);
    EXPECT_EQ(text(again), text(first));
    EXPECT_NE(testHost()->pid(), host);
}

TEST(Sandbox, AHostThatCannotRunAJobSaysWhy) {
    // A request it cannot read is answered on the descriptor that tells the job's end.
    auto host = testHost();
    Pipe done = makePipe();
    UniqueFd self(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
    ASSERT_TRUE(self);
    host->send("not a request", {self.get(), done.write.get()});
    done.write.reset();
    HostedEnd told;
    ASSERT_EQ(::read(done.read.get(), &told, sizeof told), static_cast<ssize_t>(sizeof told));
    EXPECT_EQ(told.refusal, HostRefusal::notUnderstood);
    EXPECT_EQ(told.joined, 0);

    // A host that may start no process: the job ends with that reason, not as if it crashed.
    SandboxJob job = shell("echo ran >&3", {}, Way::hosted);
    job.host = std::make_shared<SandboxHost>(
        QIVO_TEST_SANDBOX_HOST, std::vector<std::string>{"--cannot-fork"}, QIVO_TEST_SANDBOX_HOLD);
    const JobResult result = runSandboxed(job);
    EXPECT_EQ(result.end, JobEnd::sandboxFailed);
    EXPECT_EQ(result.reason,
              "the sandbox host could not start a process for it (Resource temporarily "
              "unavailable)");
    EXPECT_TRUE(result.report.empty());
}

TEST(Sandbox, AnOrdinaryUsersHostedJobJoinsItsSandboxToo) {
    // As the user nobody, who owns its sandboxes but holds no privilege outside them.
    const std::string hostProgram = test::reachableByNobody(QIVO_TEST_SANDBOX_HOST);
    const std::string holdProgram = test::reachableByNobody(QIVO_TEST_SANDBOX_HOLD);
    Pipe said = makePipe();
    const int status = test::runAsNobody([&] {
        auto host =
            std::make_shared<SandboxHost>(hostProgram, std::vector<std::string>{}, holdProgram);
        SandboxJob job;
        job.program = hostProgram;
        job.arguments = {"--describe"};
        job.host = host;
        const JobResult result = runSandboxed(job);
        const std::string description = text(result);
        const ssize_t written = ::write(said.write.get(), description.data(), description.size());
        return result.end == JobEnd::exited && result.code == 0 && written > 0 ? 0 : 121;
    });
    said.write.reset();
    std::string description;
    char buffer[4096];
    for (ssize_t n; (n = ::read(said.read.get(), buffer, sizeof buffer)) > 0;)
        description.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(status, 0) << description;
    EXPECT_NE(description.find("CapEff:\t0000000000000000\nCapBnd:\t0000000000000000\n"),
              std::string::npos)
        << description;
    EXPECT_NE(description.find("NoNewPrivs:\t1\nfds: 0 1 2 3 4(cloexec)\n"), std::string::npos)
        << description;
}

TEST(Sandbox, LimitsDeadlineCrashesAndOversizedReportsEveryWay) {
    for (Way sandbox : {Way::sandboxed, Way::hosted, Way::unsandboxed}) {
        SCOPED_TRACE(name(sandbox));
        SandboxJob limits =
            shell("echo \"$(ulimit -v) $(ulimit -t) $(ulimit -c)\" >&3", {}, sandbox);
        limits.limits.addressSpace = 3ULL << 30;
        limits.limits.cpuSeconds = 77;
        const JobResult limited = runSandboxed(limits);
        EXPECT_EQ(limited.sandboxed, sandbox != Way::unsandboxed);
        EXPECT_EQ(text(limited), "3145728 77 0\n");

        SandboxJob slow = shell("echo started >&3; exec sleep 600", {}, sandbox);
        slow.limits.deadline = std::chrono::milliseconds(300);
        const JobResult late = runSandboxed(slow);
        EXPECT_EQ(late.end, JobEnd::deadline);
        EXPECT_TRUE(late.report.empty()) << "nothing of an ended job is taken";

        const JobResult crashed = runSandboxed(shell("kill -SEGV $$", {}, sandbox));
        EXPECT_EQ(crashed.end, JobEnd::signalled);
        EXPECT_EQ(crashed.code, SIGSEGV);

        const JobResult failed = runSandboxed(shell("echo no >&3; exit 3", {}, sandbox));
        EXPECT_EQ(failed.end, JobEnd::exited);
        EXPECT_EQ(failed.code, 3);
        EXPECT_EQ(text(failed), "no\n");

        SandboxJob chatty = shell("head -c 3000000 /dev/zero >&3", {}, sandbox);
        chatty.reportLimit = 1 << 20;
        EXPECT_EQ(runSandboxed(chatty).end, JobEnd::reportTooLarge);
    }
}

TEST(Sandbox, StopEndsEveryProcessOfTheJobAtOnce) {
    for (Way sandbox : {Way::sandboxed, Way::hosted, Way::unsandboxed}) {
        SCOPED_TRACE(name(sandbox));
        // The grandchild leaves the process group and its parent: only a stop that finds the
        // whole tree ends it.
        SandboxJob job = shell("setsid sleep 600 & sleep 600", {}, sandbox);
        std::atomic<int> started{0};
        job.started = [&](int pid) { started = pid; };
        StopSignal stop;
        JobResult result;
        std::thread runner([&] { result = runSandboxed(job, &stop); });
        std::vector<pid_t> processes;
        for (int i = 0; i < 3000 && processes.size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            processes = started ? test::processesBelow(started) : std::vector<pid_t>{};
        }
        EXPECT_GE(processes.size(), 2u) << "the job's processes did not appear";
        stop.stop();
        runner.join();  // a sleep left alive would hold this for ten minutes
        EXPECT_EQ(result.end, JobEnd::stopped);
        EXPECT_TRUE(test::processEnded(started));
        for (pid_t pid : processes)
            EXPECT_TRUE(test::processEnded(pid)) << pid;
    }
}

TEST(Sandbox, WithoutUserNamespacesJobsRunUnsandboxedWithTheSameLimits) {
    // A name of its own, so that the answer is not the one remembered from the tests above.
    TempFolder place;
    fs::create_symlink(bwrap, place / "bwrap");
    const std::string program = (place / "bwrap").native();
    const int status = runWithoutUserNamespaces([&] {
        const auto availability = sandboxAvailability(program);
        if (availability.available)
            return 10;
        if (availability.reason != "this system does not allow user namespaces")
            return 11;
        SandboxJob job = shell("echo \"$(id -u) $(ulimit -v) $$\" >&3", {}, program);
        job.limits.addressSpace = 1ULL << 30;
        const JobResult result = runSandboxed(job);
        const std::string line = text(result);
        if (result.sandboxed || result.end != JobEnd::exited || result.code != 0)
            return 12;
        if (line.rfind("65534 1048576 ", 0) != 0)
            return 13;
        // A process of its own.
        return std::stoi(line.substr(14)) != ::getpid() ? 0 : 14;
    });
    EXPECT_EQ(status, 0);
}

namespace {

// Waits (at most a minute) until `done` holds.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits (at most a minute) until every process of `pids` has ended.
bool allEnded(const std::vector<pid_t>& pids) {
    return eventually([&] { return std::all_of(pids.begin(), pids.end(), test::processEnded); });
}

}  // namespace

TEST(Sandbox, APreparedJobRunsOnlyAtItsTurnOnItsInputAsItIsThenAndLeavesNothing) {
    TempFolder place;
    const fs::path folder = place / "row";
    fs::create_directories(folder);
    const std::string input = (place / "input.txt").native();
    const auto job = [&] {
        SandboxJob job =
            shell("cat \"$1\" >&3 && echo ran > \"$2/ran\"", {input, folder.native()}, Way::hosted);
        job.sandbox.input = input;
        job.sandbox.writable = {folder.native()};
        return job;
    };
    writeTo(input, "first\n");
    ASSERT_EQ(text(runSandboxed(job())), "first\n");  // the host is up from here on
    fs::remove(folder / "ran");
    const std::vector<pid_t> before = test::processesBelow(::getpid());
    const auto processesOf = [&] {
        std::vector<pid_t> added;
        for (pid_t pid : test::processesBelow(::getpid()))
            if (std::find(before.begin(), before.end(), pid) == before.end())
                added.push_back(pid);
        return added;
    };

    // Never used: nothing of the job runs, and every process of it ends with it.
    std::vector<pid_t> prepared;
    {
        PreparedJob unused(job());
        ASSERT_TRUE(unused.prepared());
        prepared = processesOf();
        EXPECT_GE(prepared.size(), 2u) << "no sandbox was built";
    }
    // Killed, they take a moment to end on a busy machine.
    EXPECT_TRUE(allEnded(prepared)) << "left running";
    EXPECT_FALSE(fs::exists(folder / "ran"));

    // Used: it runs once, on the input as it is at its turn (changed in place, replaced by
    // another file, or gone), and its sandbox goes after it.
    const std::vector<std::pair<std::function<void()>, std::string>> changes = {
        {[&] { writeTo(input, "changed in place\n"); }, "changed in place\n"},
        {[&] {
             writeTo(input + ".new", "replaced\n");
             fs::rename(input + ".new", input);
         },
         "replaced\n"},
        {[&] { fs::remove(input); }, ""},
    };
    for (const auto& [change, expected] : changes) {
        SCOPED_TRACE(expected);
        writeTo(input, "as prepared\n");
        PreparedJob ahead(job());
        ASSERT_TRUE(ahead.prepared());
        prepared = processesOf();
        EXPECT_FALSE(fs::exists(folder / "ran")) << "it ran before its turn";
        change();
        const JobResult result = ahead.run(job());
        EXPECT_EQ(text(result), expected);
        EXPECT_EQ(result.code == 0, !expected.empty());
        EXPECT_EQ(fs::exists(folder / "ran"), !expected.empty());
        fs::remove(folder / "ran");
        EXPECT_TRUE(allEnded(prepared));
    }

    // Prepared on a thread that has ended since: the fork made ready is the one that runs.
    {
        writeTo(input, "as prepared\n");
        std::unique_ptr<PreparedJob> early;
        std::thread([&] { early = std::make_unique<PreparedJob>(job()); }).join();
        ASSERT_TRUE(early->prepared());
        prepared = processesOf();
        SandboxJob same = job();
        std::atomic<int> ranIn{0};
        same.started = [&](int pid) { ranIn = pid; };
        EXPECT_EQ(text(early->run(same)), "as prepared\n");
        EXPECT_NE(std::find(prepared.begin(), prepared.end(), ranIn.load()), prepared.end())
            << "a worker started anew";
        fs::remove(folder / "ran");
    }

    // Started before its turn: it runs then, once, for that job only, and its turn waits for
    // its end; one whose input was replaced since runs again at its turn, on the new file.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced after its start" : "started early");
        writeTo(input, "as prepared\n");
        PreparedJob early(job());
        ASSERT_TRUE(early.prepared());
        SandboxJob other = job();
        other.arguments.back() = place.path().native();
        other.sandbox.writable = {place.path().native()};
        EXPECT_FALSE(early.start(other));
        ASSERT_TRUE(early.start(job()));
        EXPECT_FALSE(early.start(job())) << "started twice";
        EXPECT_TRUE(eventually([&] { return fs::exists(folder / "ran"); })) << "it did not run";
        fs::remove(folder / "ran");
        if (replaced) {
            writeTo(input + ".new", "replaced\n");
            fs::rename(input + ".new", input);
        } else {
            writeTo(input, "changed after it ran\n");
        }
        EXPECT_EQ(text(early.run(job())), replaced ? "replaced\n" : "as prepared\n");
        EXPECT_EQ(fs::exists(folder / "ran"), replaced);
        EXPECT_FALSE(fs::exists(place / "ran"));
        fs::remove(folder / "ran");
    }

    // Another job at its turn: that one runs, and what was prepared ends unused.
    {
        writeTo(input, "as prepared\n");
        PreparedJob other(job());
        ASSERT_TRUE(other.prepared());
        prepared = processesOf();
        SandboxJob instead = job();
        instead.arguments.back() = place.path().native();
        instead.sandbox.writable = {place.path().native()};
        EXPECT_EQ(text(other.run(instead)), "as prepared\n");
        EXPECT_TRUE(fs::exists(place / "ran"));
        EXPECT_FALSE(fs::exists(folder / "ran"));
        EXPECT_TRUE(allEnded(prepared));
    }

    // Stopped before its turn: nothing runs, and everything of it ends.
    writeTo(input, "as prepared\n");
    StopSignal stop;
    PreparedJob stopped(job(), &stop);
    ASSERT_TRUE(stopped.prepared());
    prepared = processesOf();
    stop.stop();
    EXPECT_EQ(stopped.run(job(), &stop).end, JobEnd::stopped);
    EXPECT_TRUE(allEnded(prepared));
    EXPECT_FALSE(fs::exists(folder / "ran"));
}

TEST(Sandbox, AJobThatReturnsEndsWhenItSaysSoAndOneThatDiesAfterItsReportFails) {
    struct Case {
        const char* how;
        JobEnd end;
        int code;
        bool prepared;
    };
    const std::vector<Case> cases = {
        {"return", JobEnd::exited, 3, false},
        {"return", JobEnd::exited, 3, true},
        // Its process never ends by itself (in sanitizer builds, where exit handlers run): a
        // job made ready ends when it says it returned, and its sandbox goes after it.
        {"linger", JobEnd::exited, 3, true},
        // Its report is all there, but the job never returned: it failed.
        {"die", JobEnd::signalled, SIGTERM, false},
        {"die", JobEnd::signalled, SIGTERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.prepared ? ", made ready" : ""));
        SandboxJob job;
        job.program = QIVO_TEST_SANDBOX_HOST;
        job.arguments = {"--report", "done\n", c.how};
        job.host = testHost();
        job.limits.deadline = std::chrono::minutes(2);
        std::atomic<int> ranIn{0};
        job.started = [&](int pid) { ranIn = pid; };
        JobResult result;
        if (c.prepared) {
            PreparedJob ahead(job);
            ASSERT_TRUE(ahead.prepared());
            result = ahead.run(job);
        } else {
            result = runSandboxed(job);
        }
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(text(result), "done\n");
        EXPECT_TRUE(allEnded({ranIn.load()})) << "left running";
    }
}
