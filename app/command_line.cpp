/*
 * Turns the arguments into a CommandLine in one pass. Words that are not options become files.
 * `--help` and `--version` set the action. Qt's options are skipped, along with the value they
 * take, and anything else ends parsing with a mistake. The three text builders then make what main
 * prints for each action.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#ifndef QIVO_VERSION
#error "QIVO_VERSION must be defined by the build"
#endif

namespace qivo {
namespace {

// The options every Qt program takes (QGuiApplication, QApplication, the X11 platform), with
// one dash or two: those that take the next argument as their value, those written with
// "=value", and plain switches.
constexpr std::array<std::string_view, 12> qtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
// "style" and "stylesheet" are in both lists, so "-style x" and "-style=x" both pass.
constexpr std::array<std::string_view, 3> qtOptionsWithEquals = {"style", "stylesheet",
                                                                 "qmljsdebugger"};
constexpr std::array<std::string_view, 5> qtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                     "sync"};

// A linear search; each list holds at most 12 names.
template <size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments, bool cleaner) {
    CommandLine line;
    // Returns a copy, so the first mistake ends parsing with no files.
    auto mistake = [&line](std::string text) {
        line.action = CommandLine::Action::mistake;
        line.mistake = std::move(text);
        line.files.clear();
        return line;
    };
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and everything after "--", even "-x", count as files. In the Cleaner the
        // first such word is a mistake.
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            if (cleaner)
                return mistake("QIVO Cleaner opens no files ('" + argument + "' was given)");
            line.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Help outranks version in either order: "-v -h" and "-h -v" both give help.
        if (argument == "--help" || argument == "-h" || argument == "-?") {
            line.action = CommandLine::Action::help;
            continue;
        }
        if (argument == "--version" || argument == "-v") {
            if (line.action != CommandLine::Action::help)
                line.action = CommandLine::Action::version;
            continue;
        }
        std::string_view name = argument;
        // One or two dashes are stripped, so "-platform" and "--platform" both give "platform".
        // "---x" gives "-x", which is unknown.
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        // With '=', only the names in qtOptionsWithEquals pass. "-platform=x" skips the other
        // branches and becomes a mistake.
        if (const auto equals = name.find('='); equals != std::string_view::npos) {
            if (among(qtOptionsWithEquals, name.substr(0, equals)))
                continue;
        } else if (among(qtOptionsWithValue, name)) {
            // The next argument is taken as the value whatever it is, so in "-platform -h" the
            // "-h" is that value.
            if (i + 1 >= arguments.size())
                return mistake("option '" + argument + "' needs a value");
            ++i;
            line.platformChosen = line.platformChosen || name == "platform";
            continue;
        } else if (among(qtFlags, name)) {
            continue;
        }
        return mistake("unknown option '" + argument + "'");
    }
    // Help and version print no files, so named files are dropped.
    if (line.action != CommandLine::Action::run)
        line.files.clear();
    return line;
}

std::string helpText(const std::string& program, bool cleaner) {
    std::string text;
    if (cleaner) {
        text = "Usage: " + program +
               " [OPTION…]\n"
               "Find space in your home folder that can be reclaimed with little risk, and move\n"
               "only what you confirm to the Trash.\n";
    } else {
        text = "Usage: " + program +
               " [OPTION…] [FILE…]\n"
               "Convert images, icons, PDF, documents, audio and video privately, preview the\n"
               "results and save copies.\n"
               "\n"
               "The files named are opened in the group that converts them all (Images, App\n"
               "icons, PDF & images, Documents, Audio or Video). When the Converter is already\n"
               "running, its window takes them and comes to the front.\n";
    }
    text +=
        "\n"
        "Options:\n"
        "  -h, --help       show this help and exit\n"
        "  -v, --version    show the version and exit\n"
        "\n"
        "Qt's standard options are accepted too, for example -platform wayland.\n"
        "Started as qivo-cleaner the program is QIVO Cleaner; as qivo or qivo-converter,\n"
        "QIVO Converter.\n";
    return text;
}

std::string versionText(const std::string& program) {
    // QIVO_VERSION joins the adjacent literals at compile time, so it must expand to a string
    // literal.
    return program + " " QIVO_VERSION "\n";
}

std::string mistakeText(const std::string& program, const std::string& mistake) {
    // For "qivo" and "unknown option '-x'" this gives "qivo: unknown option '-x'" and then "Try
    // 'qivo --help' for more information.", each line ending in a newline.
    return program + ": " + mistake + "\nTry '" + program + " --help' for more information.\n";
}

}  // namespace qivo
