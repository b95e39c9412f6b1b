// The document tool's own LibreOffice, started for one file when the warm document service
// cannot help. Every run gets its own profile and temporary folder (LibreOffice runs sharing a
// profile fail silently), both removed whatever happens, and runs in a sandbox where bubblewrap
// can make one.

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/document_service.h"
#include "platform/path_text.h"
#include "platform/sandbox.h"
#include "platform/system.h"
#include "tools/textutil/textutil.h"

namespace qivo::textutil {

namespace fs = std::filesystem;

namespace {

// The private folder with the profile, LibreOffice's temporary files, the input copy and the
// output; removed when the run ends, however it ends.
class Workspace {
public:
    Workspace() {
        const char* tmp = std::getenv("TMPDIR");
        fs::path base = (tmp && tmp[0] == '/') ? fs::path(tmp) : fs::path("/tmp");
        std::string pattern = (base / "qivo-textutil-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw Failure{"Could not create a temporary folder in " +
                          platform::quotedName(base.string()) + ": " + std::strerror(errno) + "."};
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

    const fs::path& root() const { return m_root; }
    fs::path operator/(const char* name) const { return m_root / name; }

private:
    fs::path m_root;
};

// Copies a profile folder, leaving out LibreOffice's log files: what is kept is settings only.
bool copyProfile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to, error);
    for (auto it = fs::recursive_directory_iterator(from, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path destination = to / fs::relative(it->path(), from, error);
        if (it->is_directory(error))
            fs::create_directories(destination, error);
        else if (it->is_regular_file(error) && it->path().extension() != ".log")
            fs::copy_file(it->path(), destination, error);
    }
    return !error;
}

// A profile kept in the cache folder and copied into each run's private profile: started from
// it, a short conversion takes a fifth to a quarter less time, and LibreOffice a quarter less
// memory, than from nothing (bench/document-profile.sh). Keyed by the installed LibreOffice
// and our settings, so that an upgrade of either starts a new one. Everything about it is
// optional.
class ProfileTemplate {
public:
    explicit ProfileTemplate(const std::string& office) {
        fs::path cache;
        if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
            cache = xdg;
        else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
            cache = fs::path(home) / ".cache";
        struct stat info {};
        if (cache.empty() || ::stat(office.c_str(), &info) != 0)
            return;
        m_key = office + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_size) +
                " settings 2";
        m_folder = cache / "qivo" / "textutil-profile";
    }

    // Fills `profile` from the template; false when there is none to use.
    bool seed(const fs::path& profile) const {
        std::error_code error;
        if (m_folder.empty() || readKey(m_folder) != m_key ||
            !fs::is_directory(fs::symlink_status(m_folder / "user", error)))
            return false;
        if (!copyProfile(m_folder / "user", profile / "user")) {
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
        if (copyProfile(profile / "user", staging / "user")) {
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

// The reason LibreOffice gave ("Error: source file could not be loaded"), if any.
std::string libreOfficeReason(const std::string& errors) {
    std::istringstream in(errors);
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

}  // namespace

void convertFresh(const Job& job, const fs::path& target) {
    const auto office = platform::findOffice();
    if (!office)
        throw Failure{
            "LibreOffice is needed to convert documents: install LibreOffice Writer "
            "(the soffice program was not found)."};

    Workspace work;
    copyInto(job.input, work / "in" / job.inputName().c_str());
    const ProfileTemplate profileTemplate(*office);
    const bool seeded = profileTemplate.seed(work / "profile");
    if (!seeded)
        platform::writeOfficeSettings(work / "profile", *office);

    std::vector<std::string> command = {
        *office,
        "-env:UserInstallation=file://" + path_text::percentEncoded((work / "profile").native()),
        "--headless",
        "--invisible",
        "--nologo",
        "--norestore",
        "--nolockcheck",
        "--nodefault"};
    if (job.importFilter)
        command.push_back(
            "--infilter=" + job.importFilter->name +
            (job.importFilter->options.empty() ? "" : ":" + job.importFilter->options));
    command.insert(command.end(),
                   {"--convert-to",
                    job.ext + ":" + job.exportFilter.name +
                        (job.exportFilter.options.empty() ? "" : ":" + job.exportFilter.options),
                    "--outdir", (work / "out").string(), (work / "in" / job.inputName().c_str())});

    // LibreOffice in a sandbox of its own that sees only our folder (where there is no sandbox to
    // be had, inside another one say, it runs as it is), ended at the time limit or when we are
    // told to stop, with everything it started.
    platform::SandboxJob run;
    run.program = command.front();
    run.arguments.assign(command.begin() + 1, command.end());
    // The office program may live outside the system folders (a test's stand-in).
    run.sandbox.readable = {fs::path(*office).parent_path()};
    run.sandbox.writable = {work.root()};
    // LibreOffice's own temporary files go into our folder too.
    run.environment = {"TMPDIR=" + (work / "tmp").string()};
    run.limits.deadline = std::chrono::seconds(timeLimitSeconds);
    run.reportLimit = 0;
    run.captureErrors = true;
    const platform::JobResult outcome = platform::runSandboxed(run, &g_stop);

    const std::string name = platform::quotedName(job.displayName);
    if (outcome.end == platform::JobEnd::stopped)
        throw Failure{"The conversion of " + name + " was stopped."};
    const bool timedOut = outcome.end == platform::JobEnd::deadline;
    const fs::path result = work / "out" / job.outputName().c_str();
    if (seeded && (timedOut || !fs::exists(result)))
        profileTemplate.discard();
    if (timedOut)
        throw Failure{"LibreOffice did not finish converting " + name + " within " +
                      std::to_string(timeLimitSeconds) +
                      (timeLimitSeconds == 1 ? " second" : " seconds") + " and was stopped."};

    std::error_code error;
    const auto size =
        fs::is_regular_file(fs::symlink_status(result, error)) ? fs::file_size(result, error) : 0;
    if (size == 0) {
        std::string reason = libreOfficeReason(outcome.errors);
        if (reason.empty() && outcome.end == platform::JobEnd::signalled)
            reason = std::string("it ended with the signal ") + strsignal(outcome.code);
        if (reason.empty() && outcome.end == platform::JobEnd::sandboxFailed)
            reason = outcome.reason.empty() ? "its sandbox could not be set up" : outcome.reason;
        throw Failure{"LibreOffice could not convert " + name + " to " +
                      path_text::uppercase(job.ext) + (reason.empty() ? "." : ": " + reason + ".")};
    }
    deliver(job, result, target);
    if (!seeded)
        profileTemplate.keep(work / "profile");
}

}  // namespace qivo::textutil
