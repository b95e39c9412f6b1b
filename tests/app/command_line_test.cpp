// The command line: what each start does with its arguments, and the program itself answering
// --help, --version and mistakes with no display to draw on.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system.h"

using namespace qivo;
using Action = CommandLine::Action;

namespace {

// Each case gives the arguments after the program name, whether they are parsed for the Cleaner
// edition, and the action and files expected; one result shows that a help option wins over
// anything else, so "-v --help" still gives help.
TEST(CommandLine, ArgumentsBecomeAnActionAndFiles) {
    struct Case {
        std::vector<std::string> arguments;
        // True parses as the Cleaner, which opens no files, so even "a.png" after "--" is a
        // mistake there, while "-platform xcb" alone still runs.
        bool cleaner;
        Action action;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{}, false, Action::run, {}},
        {{"a.png", "/b/c.pdf"}, false, Action::run, {"a.png", "/b/c.pdf"}},
        {{"--help"}, false, Action::help, {}},
        {{"-h", "a.png"}, false, Action::help, {}},
        {{"--version"}, true, Action::version, {}},
        {{"-v", "--help"}, false, Action::help, {}},
        {{"--", "--odd-name.png", "-"}, false, Action::run, {"--odd-name.png", "-"}},
        {{"file:///tmp/a%20b.png"}, false, Action::run, {"file:///tmp/a%20b.png"}},
        // Qt's own options pass, with their values, and are no files.
        {{"-platform", "wayland", "a.png", "--style=Fusion", "-reverse", "-session", "x"},
         false,
         Action::run,
         {"a.png"}},
        {{"-platform", "xcb"}, true, Action::run, {}},
        {{"--frobnicate"}, false, Action::mistake, {}},
        {{"a.png", "-x"}, false, Action::mistake, {}},
        {{"-platform"}, false, Action::mistake, {}},
        {{"-platform=wayland"}, false, Action::mistake, {}},
        {{"a.png"}, true, Action::mistake, {}},
        {{"--", "a.png"}, true, Action::mistake, {}},
    };
    // The structured binding unpacks each case in the order of the struct's fields, so that order
    // has to stay as declared.
    for (const auto& [arguments, cleaner, action, files] : cases) {
        // The arguments joined with a trailing space each, e.g. "-platform wayland ", are streamed
        // after every expectation so a failure names its case.
        std::string named;
        for (const auto& argument : arguments)
            named += argument + " ";
        const auto line = parseCommandLine(arguments, cleaner);
        EXPECT_EQ(line.action, action) << named;
        EXPECT_EQ(line.files, files) << named;
        // A mistake must carry a message and every other action must leave it empty, which ties
        // the message to the action in both directions.
        EXPECT_EQ(line.mistake.empty(), action != Action::mistake) << named;
    }
    // Only "-platform" sets platformChosen; other Qt options such as "-style" pass through without
    // setting it.
    EXPECT_TRUE(parseCommandLine({"-platform", "wayland"}, false).platformChosen);
    EXPECT_FALSE(parseCommandLine({"-style", "Fusion"}, false).platformChosen);
    // The exact wording is checked here because the process test below expects it again, prefixed
    // with the program name, on standard error.
    EXPECT_EQ(parseCommandLine({"--frobnicate"}, false).mistake, "unknown option '--frobnicate'");
    EXPECT_EQ(parseCommandLine({"notes.png"}, true).mistake,
              "QIVO Cleaner opens no files ('notes.png' was given)");
}

// The program started as `name` with no display of any kind: what it prints and how it ends.
platform::ProcessResult startWithoutDisplay(const std::string& name,
                                            const std::vector<std::string>& arguments) {
    // Each "-u" makes env drop that variable, so the program finds no display and no forced
    // platform; the program's path comes last, and the arguments are appended after it.
    std::vector<std::string> command = {"-u",
                                        "DISPLAY",
                                        "-u",
                                        "WAYLAND_DISPLAY",
                                        "-u",
                                        "QT_QPA_PLATFORM",
                                        std::string(QIVO_BIN_DIR) + "/" + name};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return platform::runProcess("/usr/bin/env", command);
}

TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    const auto help = startWithoutDisplay("qivo", {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("Usage: qivo [OPTION…] [FILE…]\n")) << help.out;
    EXPECT_EQ(help.err, "");

    const auto cleanerHelp = startWithoutDisplay("qivo-cleaner", {"-h"});
    EXPECT_EQ(cleanerHelp.status, 0);
    EXPECT_TRUE(cleanerHelp.out.starts_with("Usage: qivo-cleaner [OPTION…]\n")) << cleanerHelp.out;

    const auto version = startWithoutDisplay("qivo-converter", {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "qivo-converter " QIVO_VERSION "\n");

    const auto unknown = startWithoutDisplay("qivo", {"--frobnicate"});
    // A mistake ends with status 2 and prints nothing on standard output, only the message and a
    // hint naming the same program.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err,
              "qivo: unknown option '--frobnicate'\nTry 'qivo --help' for more information.\n");

    const auto files = startWithoutDisplay("qivo-cleaner", {"old.log"});
    EXPECT_EQ(files.status, 2);
    EXPECT_EQ(files.err,
              "qivo-cleaner: QIVO Cleaner opens no files ('old.log' was given)\n"
              "Try 'qivo-cleaner --help' for more information.\n");

    // Asked to run, it says why it cannot rather than crash.
    const auto run = startWithoutDisplay("qivo-converter", {});
    // Being unable to open a window ends with status 1, kept apart from the 2 of a command line
    // mistake.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "qivo-converter: cannot open a window: no display (neither "
              "WAYLAND_DISPLAY nor DISPLAY is set).\n");
}

}  // namespace
