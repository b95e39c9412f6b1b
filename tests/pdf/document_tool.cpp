/*
 * Helpers for the document tests. They find and run the document tool, set an environment variable
 * for one scope, and take the service's per-user name. They also find processes through /proc by
 * their command line and parent chain. serviceOffices combines processesMentioning and parentOf to
 * keep only the soffice.bin processes below a service for one exchange folder, and waitFor polls a
 * condition until a deadline.
 */
#include "tests/pdf/document_tool.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace qivo::test {

namespace fs = std::filesystem;

// Looks in ../libexec/qivo beside the running test binary, and lexically_normal folds the .. away.
std::string documentTool(const std::string& name) {
    return (fs::canonical("/proc/self/exe").parent_path() / "../libexec/qivo" / name)
        .lexically_normal()
        .string();
}

platform::ProcessResult convertDocument(const std::string& ext, const fs::path& output,
                                        const fs::path& input, const std::string& tool) {
    return platform::runProcess(tool, {"-convert", ext, "-output", output, input});
}

// Lists the full paths of qivo-textutil- entries in the folder TMPDIR names.
std::vector<std::string> documentLeftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(std::getenv("TMPDIR")))
        if (entry.path().filename().string().starts_with("qivo-textutil-"))
            names.push_back(entry.path());
    return names;
}

// Remembers any earlier value so the destructor can restore it, or unset the variable if there was
// none.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name))
        m_old = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        setenv(m_name, m_old->c_str(), 1);
    else
        unsetenv(m_name);
}

void blockDocumentService(const fs::path& temporary) {
    fs::create_directories(temporary);
    // The name carries the user id, so only this user's name is taken.
    writeFile(temporary / ("QIVO-Documents-" + std::to_string(::getuid())), "taken");
}

namespace {

// /proc/<pid>/cmdline separates arguments with NUL bytes. Turning them into spaces lets a search
// span two arguments, such as --exchange and its folder.
std::string commandLine(const fs::path& process) {
    std::ifstream in(process / "cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string line = text.str();
    for (char& c : line)
        if (c == '\0')
            c = ' ';
    return line;
}

// The state letter sits two characters after the last ')' in /proc/<pid>/stat, and searching from
// the end copes with names containing ')'. A zombie (Z) or an unreadable file counts as not alive.
bool alive(const fs::path& process) {
    std::ifstream in(process / "stat");
    std::string line;
    std::getline(in, line);
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

// The parent pid is the field after the state. 0 comes back for a vanished process, which ends the
// walk in serviceOffices.
pid_t parentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t end = line.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(end + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

}  // namespace

// Skips non-numeric /proc entries and this process itself, so the searcher never finds itself.
std::vector<pid_t> processesMentioning(const std::string& text) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(name) == ::getpid())
            continue;
        if (commandLine(entry.path()).find(text) != std::string::npos && alive(entry.path()))
            pids.push_back(std::stoi(name));
    }
    return pids;
}

std::vector<pid_t> serviceOffices(const fs::path& exchange) {
    const auto services =
        processesMentioning("document_service.py --exchange " + exchange.string());
    std::vector<pid_t> offices;
    for (pid_t pid : processesMentioning("soffice.bin")) {
        // Walks up the parents until reaching pid 1 or a vanished process (0). A soffice.bin is
        // kept only if a matching service is among its ancestors.
        for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (std::find(services.begin(), services.end(), up) != services.end()) {
                offices.push_back(pid);
                break;
            }
        }
    }
    return offices;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    // Uses a steady clock so clock changes cannot shorten the wait. The condition is tested before
    // the deadline, so one that is already true returns at once even with zero seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace qivo::test
