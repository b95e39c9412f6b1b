// textutil -convert <txt|rtf|html|docx|odt|doc|pdf> -output <path> <input>
//
// Converts one text document with LibreOffice running headless (PDF serves the previews,
// which show documents as PDF renderings): through the user's warm
// document service when it can, otherwise with a LibreOffice started for this file alone.
// Either way LibreOffice works in its sandbox on a private copy of the input and never fetches
// what a document links to. Exit status 0 means <path> holds the result; otherwise one
// sentence on standard error says why, and <path> was not created.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/file_write.h"
#include "platform/input_file.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "tools/textutil/textutil.h"

namespace qivo::textutil {

namespace fs = std::filesystem;

volatile sig_atomic_t g_stopSignal = 0;
platform::StopSignal g_stop;

namespace {

void onStopSignal(int signal) {
    g_stopSignal = signal;
    g_stop.stop();
}

struct Format {
    const char* ext;
    const char* filter;
    const char* options;
};

// Explicit export filters: without them LibreOffice picks its web filters for HTML input,
// which cannot write most of these formats.
constexpr Format formats[] = {
    {"txt", "Text (encoded)", "UTF8"},
    {"rtf", "Rich Text Format", ""},
    {"html", "HTML (StarWriter)", ""},
    {"docx", "MS Word 2007 XML", ""},
    {"odt", "writer8", ""},
    {"doc", "MS Word 97", ""},
    {"pdf", "writer_pdf_Export", ""},
};

// Import filters for the inputs whose detection goes wrong: plain text would be read in the
// locale's encoding, and HTML would open as a web page that the word-processor filters above
// cannot export.
std::optional<Filter> importFilter(const std::string& inputExt) {
    if (inputExt == "txt")
        return Filter{"Text (encoded)", "UTF8,LF,,,"};
    if (inputExt == "html" || inputExt == "htm")
        return Filter{"HTML (StarWriter)", ""};
    return std::nullopt;
}

Failure cannotSave(const fs::path& target, int error) {
    return Failure{"Could not save " + platform::quotedName(target.string()) + ": " +
                   std::strerror(error) + "."};
}

void stripByteOrderMark(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[3] = {};
    in.read(head, 3);
    if (in.gcount() != 3 || std::memcmp(head, "\xEF\xBB\xBF", 3) != 0)
        return;
    std::ostringstream rest;
    rest << in.rdbuf();
    in.close();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << rest.str();
    if (!out.flush())
        throw Failure{"Could not write the converted text."};
}

int convert(const std::string& ext, const fs::path& target, const fs::path& input) {
    const Format* format = nullptr;
    for (const Format& candidate : formats)
        if (ext == candidate.ext)
            format = &candidate;
    if (!format)
        throw Failure{"Unsupported output format " + platform::quotedName(ext) +
                      ": choose txt, rtf, html, docx, odt or doc."};

    // Opened once, without waiting (a pipe in its place must not hang us), and read only
    // through this descriptor from here on.
    std::optional<platform::InputFile> file;
    try {
        file.emplace(input.string());
    } catch (const platform::PlatformError& error) {
        throw Failure{error.what()};
    }
    if (fs::exists(fs::symlink_status(target)))
        throw cannotSave(target, EEXIST);

    Job job;
    job.ext = format->ext;
    job.inputExt = path_text::lowerExtension(input);
    job.displayName = input.filename().string();
    job.input = file->descriptor();
    job.importFilter = importFilter(job.inputExt);
    job.exportFilter = {format->filter, format->options};

    fs::path result, keep;
    const WarmOutcome warm = convertWarm(job, result, keep);
    if (warm == WarmOutcome::converted) {
        try {
            deliver(job, result, target);
        } catch (...) {
            std::error_code ignored;
            fs::remove_all(keep, ignored);
            throw;
        }
        std::error_code ignored;
        fs::remove_all(keep, ignored);
        return 0;
    }
    if (g_stopSignal)
        throw Failure{"The conversion of " + platform::quotedName(job.displayName) +
                      " was stopped."};
    if (warm == WarmOutcome::timedOut)
        throw Failure{"LibreOffice did not finish converting " +
                      platform::quotedName(job.displayName) + " within " +
                      std::to_string(timeLimitSeconds) +
                      (timeLimitSeconds == 1 ? " second" : " seconds") + " and was stopped."};
    convertFresh(job, target);
    return 0;
}

}  // namespace

int copyFile(int from, const fs::path& to) {
    platform::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out)
        return errno;
    // From the start every time: a fresh start after the service failed copies it again.
    int error = 0;
    if (::lseek(from, 0, SEEK_SET) != 0 || !platform::copyContents(from, out.get()))
        error = errno ? errno : EIO;
    if (::close(out.release()) != 0 && !error)
        error = errno;
    if (error)
        ::unlink(to.c_str());
    return error;
}

void copyInto(int from, const fs::path& to) {
    if (const int error = copyFile(from, to))
        throw Failure{"Could not copy the document: " + std::string(std::strerror(error)) + "."};
}

void deliver(const Job& job, const fs::path& result, const fs::path& target) {
    // LibreOffice reports success even when it wrote nothing: only the output counts.
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(result, error)) ||
        fs::file_size(result, error) == 0 || error)
        throw Failure{"LibreOffice could not convert " + platform::quotedName(job.displayName) +
                      " to " + path_text::uppercase(job.ext) + "."};
    if (job.ext == "txt")
        stripByteOrderMark(result);
    try {
        platform::moveWithoutReplacing(result.string(), target.string());
    } catch (const platform::PlatformError& error) {
        throw Failure{error.what()};
    }
}

}  // namespace qivo::textutil

int main(int argc, char** argv) {
    using namespace qivo::textutil;
    std::string ext, output, input;
    int positional = 0;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "-convert" || arg == "-output") && i + 1 < argc) {
            (arg == "-convert" ? ext : output) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && positional == 0) {
            input = arg;
            ++positional;
        } else {
            usage = true;
        }
    }
    if (usage || ext.empty() || output.empty() || input.empty()) {
        std::cerr << "Usage: textutil -convert <txt|rtf|html|docx|odt|doc|pdf> -output <path> "
                     "<input>\n";
        return 2;
    }

    struct sigaction action {};
    action.sa_handler = onStopSignal;  // no SA_RESTART: waits wake up and clean up
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // A service that went away mid-answer must not end us.
    ::signal(SIGPIPE, SIG_IGN);

    try {
        return convert(ext, output, input);
    } catch (const Failure& failure) {
        std::cerr << failure.sentence << "\n";
    } catch (const std::exception& error) {
        std::cerr << "The document could not be converted: " << error.what() << "\n";
    }
    return 1;
}
