// textutil -convert <txt|rtf|html|docx|odt|doc|pdf> -output <path> <input>
//
// Converts one text document with LibreOffice running headless (PDF serves the previews,
// which show documents as PDF renderings). Every run gets its own
// LibreOffice profile and temporary folder (LibreOffice runs sharing a profile fail silently),
// both removed whatever happens. Exit status 0 means <path> holds the result; otherwise one
// sentence on standard error says why, and <path> was not created.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_write.h"
#include "platform/input_file.h"
#include "platform/system.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace qivo::platform;

namespace {

constexpr int defaultTimeoutSeconds = 300;

volatile sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal) {
    g_stopSignal = signal;
}

struct Failure {
    std::string sentence;
};

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct Format {
    const char* ext;
    const char* exportFilter;
};

// Explicit export filters: without them LibreOffice picks its web filters for HTML input,
// which cannot write most of these formats.
constexpr Format formats[] = {
    {"txt", "Text (encoded):UTF8"}, {"rtf", "Rich Text Format"}, {"html", "HTML (StarWriter)"},
    {"docx", "MS Word 2007 XML"},   {"odt", "writer8"},          {"doc", "MS Word 97"},
    {"pdf", "writer_pdf_Export"},
};

// Import filters for the inputs whose detection goes wrong: plain text would be read in the
// locale's encoding, and HTML would open as a web page that the word-processor filters above
// cannot export.
std::optional<std::string> importFilter(const std::string& inputExt) {
    if (inputExt == "txt")
        return "Text (encoded):UTF8,LF,,,";
    if (inputExt == "html" || inputExt == "htm")
        return "HTML (StarWriter)";
    return std::nullopt;
}

// The private folder with the profile, LibreOffice's temporary files, the input link and the
// output; removed when the run ends, however it ends.
class Workspace {
public:
    Workspace() {
        const char* tmp = std::getenv("TMPDIR");
        fs::path base = (tmp && tmp[0] == '/') ? fs::path(tmp) : fs::path("/tmp");
        std::string pattern = (base / "qivo-textutil-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw Failure{"Could not create a temporary folder in " + quotedName(base.string()) +
                          ": " + std::strerror(errno) + "."};
        m_root = pattern;
        for (const char* name : {"profile", "tmp", "in", "out"})
            fs::create_directory(m_root / name);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    fs::path operator/(const char* name) const { return m_root / name; }

private:
    fs::path m_root;
};

// Percent-encodes a path for a file:// URL.
std::string fileUrl(const fs::path& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || std::strchr("/-_.~", c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// A clean profile kept in the cache folder and copied into each run's private profile:
// LibreOffice spends a tenth of a conversion making a profile from nothing. Keyed by the
// installed LibreOffice, so an upgrade starts a new one. Everything about it is optional.
class ProfileTemplate {
public:
    ProfileTemplate() {
        fs::path cache;
        if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
            cache = xdg;
        else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
            cache = fs::path(home) / ".cache";
        const char* path = std::getenv("PATH");
        if (cache.empty() || !path)
            return;
        std::stringstream entries(path);
        std::string entry;
        while (std::getline(entries, entry, ':')) {
            const fs::path candidate = fs::path(entry.empty() ? "." : entry) / "soffice";
            struct stat info {};
            if (::access(candidate.c_str(), X_OK) != 0 || ::stat(candidate.c_str(), &info) != 0)
                continue;
            std::error_code error;
            m_key = fs::canonical(candidate, error).string() + " " +
                    std::to_string(info.st_mtim.tv_sec) + "." +
                    std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_size);
            break;
        }
        if (!m_key.empty())
            m_folder = cache / "qivo" / "textutil-profile";
    }

    // Fills `profile` from the template; false when there is none to use.
    bool seed(const fs::path& profile) const {
        std::error_code error;
        if (m_folder.empty() || readKey(m_folder) != m_key ||
            !fs::is_directory(fs::symlink_status(m_folder / "user", error)))
            return false;
        fs::copy(m_folder / "user", profile / "user", fs::copy_options::recursive, error);
        if (error) {
            fs::remove_all(profile / "user", error);
            return false;
        }
        return true;
    }

    // Keeps the profile of a successful run as the template.
    void keep(const fs::path& profile) const {
        if (m_folder.empty())
            return;
        std::error_code error;
        fs::create_directories(m_folder.parent_path(), error);
        std::string pattern = (m_folder.parent_path() / ".textutil-profile-XXXXXX").string();
        if (error || !::mkdtemp(pattern.data()))
            return;
        const fs::path staging = pattern;
        fs::copy(profile / "user", staging / "user", fs::copy_options::recursive, error);
        if (!error) {
            std::ofstream(staging / "key") << m_key;
            // Whatever is there could not be used (another LibreOffice's, or damaged): replace
            // it. A concurrent run may install its own copy first; either one will do.
            const fs::path stale = staging.string() + "-stale";
            if (::rename(m_folder.c_str(), stale.c_str()) == 0)
                fs::remove_all(stale, error);
            if (::rename(staging.c_str(), m_folder.c_str()) == 0)
                return;
        }
        fs::remove_all(staging, error);
    }

    // A failed run may be the template's fault: the next run starts from nothing again.
    void discard() const {
        if (m_folder.empty())
            return;
        std::error_code error;
        const fs::path doomed = m_folder.string() + "-" + std::to_string(::getpid());
        if (::rename(m_folder.c_str(), doomed.c_str()) == 0)
            fs::remove_all(doomed, error);
    }

private:
    static std::string readKey(const fs::path& folder) {
        std::ifstream in(folder / "key");
        std::string key;
        std::getline(in, key);
        return key;
    }

    std::string m_key;
    fs::path m_folder;
};

int timeoutSeconds() {
    if (const char* value = std::getenv("QIVO_TEXTUTIL_TIMEOUT")) {
        char* end = nullptr;
        long seconds = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && seconds > 0 && seconds < 86400)
            return static_cast<int>(seconds);
    }
    return defaultTimeoutSeconds;
}

struct Outcome {
    bool timedOut = false;
    bool interrupted = false;
    int status = 0;
};

// Waits for the child, ending its whole process group on timeout or when we are told to stop.
Outcome await(pid_t pid, int seconds) {
    Outcome outcome;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            outcome.status = status;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || g_stopSignal) {
            outcome.timedOut = left <= 0;
            outcome.interrupted = g_stopSignal != 0;
            ::kill(-pid, SIGTERM);
            for (int i = 0; i < 40 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
                ::usleep(50'000);
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1000)));
        } else {
            ::usleep(20'000);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    // Anything LibreOffice left running in its group would hold the profile we are removing.
    ::kill(-pid, SIGKILL);
    return outcome;
}

// The reason LibreOffice gave ("Error: source file could not be loaded"), if any.
std::string libreOfficeReason(const fs::path& log) {
    std::ifstream in(log);
    std::string line, reason;
    while (std::getline(in, line)) {
        if (line.rfind("Error: ", 0) == 0) {
            reason = line.substr(7);
            while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back())))
                reason.pop_back();
        }
    }
    return reason;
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
        throw Failure{"Unsupported output format " + quotedName(ext) +
                      ": choose txt, rtf, html, docx, odt or doc."};

    // Opened once, without waiting on a named pipe; LibreOffice reads a private copy made from
    // this descriptor, never the name.
    std::optional<InputFile> source;
    try {
        source.emplace(input.string());
    } catch (const PlatformError& error) {
        throw Failure{error.what()};
    }
    if (fs::exists(fs::symlink_status(target)))
        throw Failure{"Could not save " + quotedName(target.string()) + ": " +
                      std::strerror(EEXIST) + "."};

    Workspace work;
    // LibreOffice sees the input under a plain name of our choosing: names starting with a
    // dash or looking like URLs are then never taken for options, and the output name is known.
    const std::string inputExt =
        lower(input.extension().string().substr(input.extension().empty() ? 0 : 1));
    const fs::path inputCopy =
        work / "in" / ("document" + (inputExt.empty() ? "" : "." + inputExt));
    {
        UniqueFd out(::open(inputCopy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out || !copyContents(source->descriptor(), out.get()))
            throw Failure{"Could not read " + quotedName(input.string()) + ": " +
                          std::strerror(errno) + "."};
    }
    const fs::path log = work / "tmp" / "soffice.log";
    const ProfileTemplate profileTemplate;
    const bool seeded = profileTemplate.seed(work / "profile");

    std::vector<std::string> args = {
        "soffice",       "-env:UserInstallation=" + fileUrl(work / "profile"),
        "--headless",    "--invisible",
        "--nologo",      "--norestore",
        "--nolockcheck", "--nodefault"};
    if (auto filter = importFilter(inputExt))
        args.push_back("--infilter=" + *filter);
    args.insert(args.end(), {"--convert-to", std::string(format->ext) + ":" + format->exportFilter,
                             "--outdir", (work / "out").string(), inputCopy.string()});
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // LibreOffice's own temporary files go into our folder too.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "TMPDIR=", 7) != 0)
            environment.emplace_back(*entry);
    environment.push_back("TMPDIR=" + (work / "tmp").string());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a hung LibreOffice can be ended with all its children.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults, empty;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, "soffice", &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned == ENOENT)
        throw Failure{
            "LibreOffice is needed to convert documents: install LibreOffice Writer "
            "(the soffice program was not found)."};
    if (spawned != 0)
        throw Failure{std::string("Could not start LibreOffice: ") + std::strerror(spawned) + "."};

    const int seconds = timeoutSeconds();
    const Outcome outcome = await(pid, seconds);
    const std::string name = quotedName(input.filename().string());
    if (outcome.interrupted)
        throw Failure{"The conversion of " + name + " was stopped."};
    if (seeded && (outcome.timedOut || !fs::exists(work / "out" / ("document." + ext))))
        profileTemplate.discard();
    if (outcome.timedOut)
        throw Failure{"LibreOffice did not finish converting " + name + " within " +
                      std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
                      " and was stopped."};

    // LibreOffice reports success even when it wrote nothing: only the output counts.
    const fs::path result = work / "out" / ("document." + std::string(format->ext));
    std::error_code error;
    const auto size =
        fs::is_regular_file(fs::symlink_status(result, error)) ? fs::file_size(result, error) : 0;
    if (size == 0) {
        std::string reason = libreOfficeReason(log);
        if (reason.empty() && WIFSIGNALED(outcome.status))
            reason = std::string("it ended with the signal ") + strsignal(WTERMSIG(outcome.status));
        throw Failure{"LibreOffice could not convert " + name + " to " + upper(format->ext) +
                      (reason.empty() ? "." : ": " + reason + ".")};
    }
    if (ext == "txt")
        stripByteOrderMark(result);
    try {
        moveWithoutReplacing(result.string(), target.string());
    } catch (const PlatformError& error) {
        throw Failure{error.what()};
    }
    if (!seeded)
        profileTemplate.keep(work / "profile");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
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

    try {
        return convert(ext, output, input);
    } catch (const Failure& failure) {
        std::cerr << failure.sentence << "\n";
    } catch (const std::exception& error) {
        std::cerr << "The document could not be converted: " << error.what() << "\n";
    }
    return 1;
}
