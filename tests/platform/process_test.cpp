/*
 * Tests runProcess from the outside: arguments reach the child exactly as given, large output on
 * both streams does not stall the child, either stream can be discarded, a death by signal comes
 * back as 128 plus its number, and a program that cannot be started throws a PlatformError with a
 * quoted sentence.
 */
#include <gtest/gtest.h>

#include "platform/system.h"

using namespace qivo::platform;

TEST(Process, ArgumentsReachTheChildUnchanged) {
    // "sh" fills $0, so $@ begins at "two words"; the empty argument gives an empty line, and
    // $HOME and * come back literally because nothing expands them on the way.
    const std::vector<std::string> args = {
        "-c", "printf '%s\\n' \"$@\"", "sh", "two words", "quote\"s", "it's", "", "$HOME", "*"};
    ProcessResult result = runProcess("/bin/sh", args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "two words\nquote\"s\nit's\n\n$HOME\n*\n");
    EXPECT_EQ(result.err, "");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // 1 MB to stderr and 1 MB to stdout, far more than a pipe holds.
    ProcessResult result = runProcess("sh", {"-c",
                                             "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c "
                                             "1048576 /dev/zero | tr '\\0' o; exit 3"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err.size(), 1048576u);
    EXPECT_EQ(result.out.size(), 1048576u);
    EXPECT_EQ(result.err.find_first_not_of('e'), std::string::npos);
}

TEST(Process, DiscardedStreamsAndSignals) {
    ProcessResult quiet =
        runProcess("sh", {"-c", "echo out; echo err >&2"}, Stream::discard, Stream::capture);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "err\n");
    // kill -9 on itself gives 128 + 9 = 137.
    ProcessResult killed = runProcess("sh", {"-c", "kill -9 $$"});
    EXPECT_EQ(killed.status, 128 + 9);
}

TEST(Process, MissingExecutableThrowsASentence) {
    // Both an absolute path and a bare name that is nowhere to be found give the same sentence.
    for (const std::string& name :
         {std::string("/no/such/tool"), std::string("no-such-tool-qivo")}) {
        try {
            runProcess(name, {});
            FAIL() << name;
        } catch (const PlatformError& e) {
            EXPECT_EQ(std::string(e.what()), "Could not start the program \u201C" + name +
                                                 "\u201D: No such file or directory.");
        }
    }
}
