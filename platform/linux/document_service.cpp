#include "platform/document_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/linux/child_spawn.h"
#include "platform/sandbox.h"
#include "platform/system.h"
#include "platform/tools.h"

namespace qivo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* bubblewrap = "/usr/bin/bwrap";
constexpr const char* python = "/usr/bin/python3";
// How long a tool waits for a service that another start won to listen.
constexpr std::chrono::seconds lockWinnerWait{3};

// Makes `folder` 0700 when missing and insists that it is this user's own real folder that
// nobody else can enter.
std::string privateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw errorFor(errno, "Could not create the folder", folder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        throw errorFor(errno, "Could not read the folder", folder);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        throw PlatformError(EPERM, "The folder \u201C" + folder + "\u201D is not private.");
    return folder;
}

// The value of the first <value> after `name` in a LibreOffice registry file.
std::optional<std::string> registryValue(const std::string& file, const std::string& name) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    const size_t prop = content.find("<prop oor:name=\"" + name + "\">");
    if (prop == std::string::npos)
        return std::nullopt;
    const size_t start = content.find("<value>", prop);
    const size_t end = content.find("</value>", start);
    if (start == std::string::npos || end == std::string::npos || end - start > 64)
        return std::nullopt;
    return content.substr(start + 7, end - start - 7);
}

bool answers(const std::string& socketPath) {
    sockaddr_un address{};
    if (socketPath.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd &&
           ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The end of a pipe the service holds: when every copy of the other end is closed (this
// process ended, however it ended), the service stops.
std::mutex g_lifelineMutex;
UniqueFd g_lifeline;

// Starts the service in a new session, detached (nobody here waits for it, so it never becomes
// a zombie of ours), in LibreOffice's sandbox where there is one. `lifeline` and `ready` become
// its descriptors 3 and 4.
bool spawnService(const std::string& exchange, int timeLimitSeconds, UniqueFd lifeline,
                  UniqueFd ready) {
    const auto office = findOffice();
    const std::string script = toolPath("document_service.py");
    if (!office || ::access(python, X_OK) != 0 || ::access(script.c_str(), R_OK) != 0)
        return false;

    // A profile of its own for the warm LibreOffice, prepared here so that its settings are
    // written in one place; the service removes it when it ends.
    std::string profile = exchange + "/profile-XXXXXX";
    if (!::mkdtemp(profile.data()))
        return false;
    writeOfficeSettings(profile, *office);

    std::vector<std::string> command = {python,
                                        "-I",
                                        script,
                                        "--exchange",
                                        exchange,
                                        "--office",
                                        *office,
                                        "--profile",
                                        profile,
                                        "--limit",
                                        std::to_string(timeLimitSeconds)};
    if (lifeline)
        command.insert(command.end(), {"--lifeline", "3"});
    if (ready)
        command.insert(command.end(), {"--ready", "4"});
    ChildPlan plan;
    plan.life = ChildPlan::Life::detached;
    if (sandboxAvailability().available) {
        // It outlives whoever starts it; the office program may live outside the system
        // folders (a test's stand-in).
        SandboxPolicy policy;
        policy.readable = {script, fs::path(*office).parent_path()};
        policy.writable = {exchange};
        policy.endsWithStarter = false;
        plan.executable = bubblewrap;
        plan.arguments = policy.bubblewrapArguments();
        plan.arguments.insert(plan.arguments.end(), command.begin(), command.end());
        plan.environment = sandboxEnvironment();
    } else {
        // No sandbox to be had here (inside another one, say): it runs as it is.
        plan.executable = python;
        plan.arguments.assign(command.begin() + 1, command.end());
    }
    if (lifeline)
        plan.descriptors.push_back({3, lifeline.get()});
    if (ready)
        plan.descriptors.push_back({4, ready.get()});
    try {
        spawnChild(plan);
    } catch (const PlatformError&) {
        std::error_code ignored;
        fs::remove_all(profile, ignored);
        return false;
    }
    return true;
}

}  // namespace

std::string documentServiceFolder() {
    return privateFolder(FileManager().temporaryFolder() + "/" + documentServiceFolderName());
}

std::string documentServiceFolderName() {
    return "QIVO-Documents-" + std::to_string(::getuid());
}

std::string documentExchangeFolder() {
    return privateFolder(documentServiceFolder() + "/exchange");
}

std::string documentServiceSocket(const std::string& exchange) {
    return exchange + "/service.sock";
}

std::optional<std::string> findOffice() {
    const char* path = std::getenv("PATH");
    std::stringstream entries(path ? path : "");
    std::string entry;
    while (std::getline(entries, entry, ':')) {
        const fs::path candidate = fs::path(entry.empty() ? "." : entry) / "soffice";
        if (::access(candidate.c_str(), X_OK) != 0)
            continue;
        std::error_code error;
        const fs::path resolved = fs::canonical(candidate, error);
        if (!error && fs::is_regular_file(resolved, error))
            return resolved.string();
    }
    return std::nullopt;
}

void writeOfficeSettings(const std::string& profile, const std::string& office) {
    std::string items =
        "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\">"
        "<prop oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value></prop>"
        "</item>\n";
    const fs::path registry = fs::path(office).parent_path() / "../share/registry/main.xcd";
    if (const auto version = registryValue(registry.lexically_normal(), "ooSetupVersion"))
        items +=
            "<item oor:path=\"/org.openoffice.Setup/Product\">"
            "<prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>" +
            *version + "</value></prop></item>\n";
    fs::create_directories(fs::path(profile) / "user");
    std::ofstream out(fs::path(profile) / "user" / "registrymodifications.xcu", std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        << items << "</oor:items>\n";
}

void startDocumentService() {
    try {
        const std::string exchange = documentExchangeFolder();
        if (answers(documentServiceSocket(exchange)))
            return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        UniqueFd read(fds[0]), write(fds[1]);
        std::lock_guard lock(g_lifelineMutex);
        if (spawnService(exchange, documentTimeLimitSeconds, std::move(read), UniqueFd()))
            g_lifeline = std::move(write);  // an earlier service's line goes, and it with it
    } catch (const std::exception&) {
    }
}

bool startDocumentServiceAndWait(int timeLimitSeconds) {
    try {
        const std::string exchange = documentExchangeFolder();
        if (answers(documentServiceSocket(exchange)))
            return true;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        UniqueFd read(fds[0]), write(fds[1]);
        if (!spawnService(exchange, timeLimitSeconds, UniqueFd(), std::move(write)))
            return false;
        // The service writes one line once it listens; the pipe closes early when it ends.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
        std::string said;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return false;
            pollfd entry{read.get(), POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left)) < 0 && errno != EINTR)
                return false;
            char buffer[64];
            const ssize_t n = ::read(read.get(), buffer, sizeof buffer);
            if (n > 0)
                said.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
            if (said.find('\n') != std::string::npos)
                break;
        }
        if (said.starts_with("ready\n"))
            return true;
        if (!said.starts_with("busy\n"))
            return false;
        // Another service, started a moment earlier (by the program, say), holds the folder
        // and is about to listen.
        const auto soon = std::min(deadline, std::chrono::steady_clock::now() + lockWinnerWait);
        while (std::chrono::steady_clock::now() < soon) {
            if (answers(documentServiceSocket(exchange)))
                return true;
            ::usleep(50'000);
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qivo::platform
