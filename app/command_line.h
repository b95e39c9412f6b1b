#pragma once

// The program's command line, read before anything needs a display: `--help` and `--version`
// answer on standard output, a mistake answers on standard error with exit status 2, and the
// files a start names go to the Converter. Qt's own options (-platform, -session, -style, …)
// are let through untouched for the application object to take.

#include <string>
#include <vector>

namespace qivo {

struct CommandLine {
    enum class Action { run, help, version, mistake };
    Action action = Action::run;
    // The files named, as given (paths or file: URIs), in order.
    std::vector<std::string> files;
    // For `mistake`: the one line that says what is wrong (without the program's name).
    std::string mistake;
    // Whether a Qt option chose the platform (then the display is Qt's business).
    bool platformChosen = false;
};

// Reads `arguments` (without the program's own name) for the edition the program runs as.
// The Cleaner takes no files: naming one is a mistake.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, bool cleaner);

// What `--help` prints for the program started as `program` (the base name it was started as).
std::string helpText(const std::string& program, bool cleaner);
// What `--version` prints.
std::string versionText(const std::string& program);
// What a mistake prints: the line, then how to get help.
std::string mistakeText(const std::string& program, const std::string& mistake);

}  // namespace qivo
