#pragma once

// The pieces of the document tool: the conversion it is asked for, the warm document service
// it asks first, and the LibreOffice it starts itself when the service cannot help.

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/document_service.h"
#include "platform/sandbox.h"

namespace qivo::textutil {

#ifdef QIVO_TEXTUTIL_TEST_TIME_LIMIT
// A build for the tests of what happens at the limit, which cannot wait five minutes.
inline constexpr int timeLimitSeconds = QIVO_TEXTUTIL_TEST_TIME_LIMIT;
#else
inline constexpr int timeLimitSeconds = platform::documentTimeLimitSeconds;
#endif

// Set by SIGTERM, SIGINT and SIGHUP: every wait ends early and cleans up.
extern volatile sig_atomic_t g_stopSignal;
// Stopped by the same signals: ends a LibreOffice of our own at once.
extern platform::StopSignal g_stop;

// What the tool says when it fails: one sentence on standard error.
struct Failure {
    std::string sentence;
};

// LibreOffice's filter name and its options ("Text (encoded)" with "UTF8").
struct Filter {
    std::string name;
    std::string options;
};

// One conversion as LibreOffice sees it: the input copied into a private folder under a plain
// name of ours (so that names starting with a dash or looking like URLs are never taken for
// anything else), and the output name expected beside it.
struct Job {
    std::string ext;          // the output format asked for
    std::string inputExt;     // lower case, without the dot
    std::string displayName;  // the input's own file name, for messages
    int input = -1;           // the input, open for reading
    std::optional<Filter> importFilter;
    Filter exportFilter;

    std::string inputName() const { return "document" + (inputExt.empty() ? "" : "." + inputExt); }
    std::string outputName() const { return "document." + ext; }
};

// Copies everything from the descriptor `from` (read from its start) into a new file `to`,
// which must not exist. Returns 0 or the errno of what failed (and then `to` is gone).
int copyFile(int from, const std::filesystem::path& to);
// The same, throwing Failure.
void copyInto(int from, const std::filesystem::path& to);

enum class WarmOutcome {
    converted,    // the result is at the path given
    timedOut,     // the document ran past the time limit (a fresh start would too)
    unavailable,  // no service, busy past the limit, LibreOffice lost or a wrong answer
};

// Converts through the warm document service. On `converted`, `result` names the output,
// which lives in `keep` (a folder to remove once the output has been moved on).
WarmOutcome convertWarm(const Job& job, std::filesystem::path& result, std::filesystem::path& keep);

// Converts with a LibreOffice of its own, started for this file, and moves the result to
// `target`. Throws Failure.
void convertFresh(const Job& job, const std::filesystem::path& target);

// Moves `result` to `target` (stripping a text result's byte-order mark first) without ever
// replacing a file there. Throws Failure.
void deliver(const Job& job, const std::filesystem::path& result,
             const std::filesystem::path& target);

}  // namespace qivo::textutil
