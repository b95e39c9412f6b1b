#pragma once

// Running the document tool in tests, and watching what it leaves running.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace qivo::test {

// The path of a tool of the build tree: "textutil", or "textutil-quick-limit" (the same tool
// with a time limit of two seconds).
std::string documentTool(const std::string& name = "textutil");

platform::ProcessResult convertDocument(const std::string& ext, const std::filesystem::path& output,
                                        const std::filesystem::path& input,
                                        const std::string& tool = documentTool());

// The tool's private folders in TMPDIR (one per fresh start); none may outlive a run.
std::vector<std::string> documentLeftovers();

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Makes the document service unusable for tools run with TMPDIR = `temporary`: its folder is
// taken by a file, so the tool starts LibreOffice itself.
void blockDocumentService(const std::filesystem::path& temporary);

// Live processes (not zombies) whose command line contains `text`.
std::vector<pid_t> processesMentioning(const std::string& text);
// LibreOffice processes of the document service whose exchange folder is `exchange`.
std::vector<pid_t> serviceOffices(const std::filesystem::path& exchange);

// Waits up to `seconds` for `done` to hold; true if it did.
bool waitFor(const std::function<bool()>& done, double seconds);

}  // namespace qivo::test
