#pragma once

// What the program and its worker (qivo-worker) say to each other. A request is the worker's
// command line:
//   qivo-worker convert <group> <ext> <quality> <input> <target>
//   qivo-worker page <input>
// (started as `qivo-worker host`, it is the sandbox host whose forks serve such requests inside
// each file's sandbox, see platform/sandbox.h). The answer is the worker's report on descriptor
// 3, fields ended by NUL bytes:
//   "files" then each file written | "error" then one sentence | "jpeg" then the bytes of a
//   JPEG page | "bitmap", "<w> <h>", then the RGBA pixels.
// Before its answer a converting worker may tell how far it is, any number of times:
//   "progress" then a fraction of the file done, from 0 to 1 ("0.25").
// Both sides link this and nothing else of each other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/bitmap.h"

namespace qivo::worker {

inline constexpr int reportDescriptor = 3;
inline constexpr const char* programName = "qivo-worker";
inline constexpr const char* holdName = "qivo-sandbox-hold";
inline constexpr const char* hostArgument = "host";

struct ConvertRequest {
    std::string group;  // the conversion group's raw value
    std::string ext;
    double quality = 0;
    std::string input;
    std::string target;
};

struct PageRequest {
    std::string input;
};

using Request = std::variant<ConvertRequest, PageRequest>;

// The command line of a request, after the program's name.
std::vector<std::string> arguments(const Request& request);
// The request of a command line (after the program's name); nothing when it is not one.
std::optional<Request> parseRequest(const std::vector<std::string>& arguments);

// The worker's side: writes its answer to the report descriptor. Ends the process when the
// report cannot be written (nobody is left to read it).
void reportFiles(const std::vector<std::string>& files);
void reportError(std::string_view sentence);
void reportPage(const std::vector<std::uint8_t>& jpeg, const platform::Bitmap& bitmap);

// How far the conversion is, 0 to 1; written at most ten times a second, and only when it moved.
void reportProgress(double fraction);

// The program's side: takes the progress fields off the front of a report while it arrives,
// and hands the latest fraction to `told` (clamped to 0..1; a value that is not a plain number
// is dropped). Once the answer has begun, the rest is the answer's: nothing more is taken.
class ProgressReader {
public:
    // The report so far; its leading progress fields are removed.
    std::optional<double> take(std::string& report);

private:
    bool m_answering = false;
};

// The program's side: what a report says, when it says exactly that and nothing more.
std::optional<std::string> reportedError(const std::vector<std::uint8_t>& report);
std::optional<std::vector<std::string>> reportedFiles(const std::vector<std::uint8_t>& report);
struct ReportedPage {
    std::vector<std::uint8_t> jpeg;  // when not empty, the page is these bytes
    platform::Bitmap bitmap;         // otherwise these pixels
};
// A page of at most `largestPixels` pixels; the report's bytes are taken over.
std::optional<ReportedPage> reportedPage(std::vector<std::uint8_t> report,
                                         std::uint64_t largestPixels);

}  // namespace qivo::worker
