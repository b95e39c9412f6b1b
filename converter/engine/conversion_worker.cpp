#include "converter/engine/conversion_worker.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>

#include "converter/engine/converter.h"
#include "converter/engine/tool_runner.h"
#include "core/helpers.h"
#include "platform/document_service.h"
#include "platform/image.h"
#include "platform/system.h"
#include "platform/tools.h"

namespace qivo {

namespace fs = std::filesystem;

namespace {

constexpr int reportFd = 3;
constexpr const char* workerName = "qivo-worker";
constexpr const char* holdName = "qivo-sandbox-hold";
// The largest picture image() hands back (its longer side is at most 12000 pixels).
constexpr std::uint64_t largestImage = 12000ULL * 12000ULL;
constexpr std::uint64_t gibibyte = 1ULL << 30;

fs::path absoluteNormal(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::absolute(path, error);
    return (error ? path : result).lexically_normal();
}

std::uint64_t sizeOf(const fs::path& input) {
    struct stat info {};
    return ::stat(input.c_str(), &info) == 0 && S_ISREG(info.st_mode)
               ? static_cast<std::uint64_t>(info.st_size)
               : 0;
}

// The fields of a report, split at NUL bytes; the last field must be ended too.
std::vector<std::string_view> fields(const std::vector<std::uint8_t>& report, size_t count,
                                     size_t& used) {
    std::vector<std::string_view> result;
    const char* data = reinterpret_cast<const char*>(report.data());
    size_t at = 0;
    while (result.size() < count && at < report.size()) {
        const void* end = std::memchr(data + at, '\0', report.size() - at);
        if (!end)
            break;
        const size_t length = static_cast<const char*>(end) - (data + at);
        result.emplace_back(data + at, length);
        at += length + 1;
    }
    used = at;
    return result;
}

struct Request {
    std::vector<std::string> arguments;
    fs::path input;
    std::optional<fs::path> folder;  // writable
    bool documents = false;          // the document tool runs inside
    std::size_t reportLimit = 1 << 20;
};

// The warm document service's folder, shown where the document tool inside looks for it;
// without it (it cannot be made), the tool starts LibreOffice itself.
void reachDocumentService(platform::SandboxJob& job) {
    try {
        job.sandbox.writableAt.emplace_back(platform::documentServiceFolder(),
                                            std::string(platform::sandboxTemporaryFolder) + "/" +
                                                platform::documentServiceFolderName());
    } catch (const std::exception&) {
    }
}

// The program's one worker host, started with the first hosted file.
std::shared_ptr<platform::SandboxHost> workerHost(const std::string& program) {
    static std::mutex mutex;
    static std::shared_ptr<platform::SandboxHost> host;
    std::lock_guard lock(mutex);
    if (!host) {
        const std::string hold = (fs::path(program).parent_path() / holdName).native();
        host = std::make_shared<platform::SandboxHost>(program, std::vector<std::string>{"host"},
                                                       hold);
    }
    return host;
}

platform::JobResult runWorker(const Request& request, const WorkerControl& control) {
    const std::string program = platform::toolPath(workerName);
    platform::SandboxJob job;
    job.program = program;
    job.arguments = request.arguments;
    job.sandbox.input = request.input.native();
    job.sandbox.readable = {fs::path(program).parent_path().native()};
    if (request.folder)
        job.sandbox.writable = {request.folder->native()};
    if (request.documents)
        reachDocumentService(job);
    job.limits = ConversionWorker::limits(sizeOf(request.input));
    if (control.deadline)
        job.limits.deadline = *control.deadline;
    job.reportLimit = request.reportLimit;
    job.sandboxProgram = control.sandboxProgram;
    job.started = control.started;
    if (control.hosted)
        job.host = workerHost(program);
    return platform::runSandboxed(job, control.stop.get());
}

// Throws the sentence that says how a worker without a proper answer ended.
[[noreturn]] void failed(const platform::JobResult& result, const fs::path& input,
                         const platform::SandboxLimits& limits) {
    using platform::JobEnd;
    const std::string name = platform::quotedName(input.filename().string());
    const bool outOfTime =
        result.end == JobEnd::deadline ||
        (result.end == JobEnd::signalled &&
         (result.code == SIGXCPU || (result.code == SIGKILL && limits.cpuSeconds > 0 &&
                                     result.cpuSeconds >= static_cast<double>(limits.cpuSeconds))));
    if (outOfTime)
        throw issue("Could not convert " + name + ": it took too long and was stopped.");
    if (result.end == JobEnd::stopped)
        throw issue("The conversion of " + name + " was stopped.");
    if (result.end == JobEnd::sandboxFailed)
        throw issue("Could not convert " + name + ": " +
                    (result.reason.empty() ? "its sandbox could not be set up" : result.reason) +
                    ".");
    throw issue("Could not convert " + name + ": the file could not be read safely.");
}

// The worker's own sentence, when it ended by reporting one.
void throwReportedError(const platform::JobResult& result) {
    if (result.end != platform::JobEnd::exited || result.code != 1)
        return;
    size_t used = 0;
    const auto parts = fields(result.report, 2, used);
    if (parts.size() == 2 && parts[0] == "error" && used == result.report.size())
        throw issue(std::string(parts[1]));
}

bool insideFolder(const fs::path& file, const fs::path& folder) {
    if (!file.is_absolute() || file.lexically_normal() != file)
        return false;
    const std::string prefix = folder.native() + "/";
    return file.native().size() > prefix.size() && file.native().rfind(prefix, 0) == 0;
}

bool isRegularFile(const fs::path& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// --- the worker's side ------------------------------------------------------------------------

void writeAll(const void* data, size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(reportFd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(3);
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void writeField(std::string_view text) {
    writeAll(text.data(), text.size());
    writeAll("", 1);
}

std::optional<double> qualityFrom(const char* text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0.0 ||
        value > 1.0)
        return std::nullopt;
    return value;
}

std::string qualityText(double quality) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", quality);
    return text;
}

}  // namespace

platform::SandboxLimits ConversionWorker::limits(std::uint64_t inputSize) {
    platform::SandboxLimits limits;
    const std::uint64_t megabytes = inputSize / 1'000'000;
    limits.deadline = std::chrono::minutes(30) + std::chrono::seconds(2 * megabytes);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    limits.cpuSeconds =
        static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(limits.deadline).count()) *
        cores;
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves terabytes of address space up front.
    limits.addressSpace = 0;
#else
    // Room for the largest legitimate work measured (a 12000 × 12000 HEIC encode peaks at
    // 3.5 GB, a 4K video re-encode at 2.2 GB on 8 cores); what grows with the processor count
    // (thread stacks, memory arenas, encoder threads) gets its share per core.
    limits.addressSpace = 4 * gibibyte + cores * (gibibyte / 4);
#endif
    return limits;
}

std::optional<std::string> ConversionWorker::unsandboxedReason(const WorkerControl& control) {
    const auto availability = platform::sandboxAvailability(control.sandboxProgram);
    if (availability.available)
        return std::nullopt;
    return availability.reason;
}

std::vector<fs::path> ConversionWorker::convert(const fs::path& input, const fs::path& target,
                                                ConvertGroup group, const std::string& ext,
                                                double quality, const WorkerControl& control) {
    const fs::path in = absoluteNormal(input);
    const fs::path out = absoluteNormal(target);
    Request request;
    request.input = in;
    request.folder = out.parent_path();
    request.documents = group == ConvertGroup::documents;
    request.arguments = {"convert",   group.rawValue(), ext, qualityText(quality),
                         in.native(), out.native()};
    request.reportLimit = 1 << 22;
    const auto result = runWorker(request, control);
    throwReportedError(result);

    size_t used = 0;
    const auto parts = fields(result.report, result.report.size(), used);
    const bool answered = result.end == platform::JobEnd::exited && result.code == 0 &&
                          !parts.empty() && parts[0] == "files" && used == result.report.size();
    if (!answered)
        failed(result, input, limits(sizeOf(in)));
    // Only files the worker really left in the row's folder are taken.
    std::vector<fs::path> files;
    for (size_t i = 1; i < parts.size(); ++i) {
        const fs::path file(std::string(parts[i]));
        if (!insideFolder(file, *request.folder) || !isRegularFile(file))
            failed({}, input, {});
        files.push_back(file);
    }
    return files;
}

ImagePage ConversionWorker::page(const fs::path& input, const WorkerControl& control) {
    const fs::path in = absoluteNormal(input);
    Request request;
    request.input = in;
    request.arguments = {"page", in.native()};
    request.reportLimit = 64 + std::max(4 * largestImage, largestPassedJpeg);
    auto result = runWorker(request, control);
    throwReportedError(result);

    const bool exited = result.end == platform::JobEnd::exited && result.code == 0;
    size_t used = 0;
    const auto kind = fields(result.report, 1, used);
    ImagePage page;
    if (exited && kind.size() == 1 && kind[0] == "jpeg" && used < result.report.size()) {
        result.report.erase(result.report.begin(), result.report.begin() + static_cast<long>(used));
        page.jpeg = std::move(result.report);
        return page;
    }
    const auto parts = fields(result.report, 2, used);
    long width = 0, height = 0;
    bool answered =
        exited && parts.size() == 2 && parts[0] == "bitmap" &&
        std::sscanf(std::string(parts[1]).c_str(), "%ld %ld", &width, &height) == 2 && width >= 0 &&
        height >= 0 && (width == 0) == (height == 0) &&
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= largestImage;
    answered = answered && result.report.size() - used == 4 * static_cast<std::uint64_t>(width) *
                                                              static_cast<std::uint64_t>(height);
    if (!answered)
        failed(result, input, limits(sizeOf(in)));
    page.bitmap.width = static_cast<int>(width);
    page.bitmap.height = static_cast<int>(height);
    result.report.erase(result.report.begin(), result.report.begin() + static_cast<long>(used));
    page.bitmap.rgba = std::move(result.report);
    return page;
}

void ConversionWorker::combine(const std::vector<fs::path>& inputs, const fs::path& target,
                               const WorkerControl& control) {
    converter::combine(inputs, target, [&](const fs::path& input) { return page(input, control); });
}

void ConversionWorker::runTool(const std::string& tool, const std::vector<std::string>& arguments,
                               const fs::path& input, const fs::path& folder,
                               const WorkerControl& control, bool documents) {
    const fs::path in = absoluteNormal(input);
    platform::SandboxJob job;
    job.program = tool;
    job.arguments = arguments;
    job.sandbox.input = in.native();
    job.sandbox.readable = {fs::path(tool).parent_path().native()};
    job.sandbox.writable = {absoluteNormal(folder).native()};
    if (documents)
        reachDocumentService(job);
    job.limits = limits(sizeOf(in));
    if (control.deadline)
        job.limits.deadline = *control.deadline;
    job.reportLimit = 0;
    job.captureErrors = true;
    job.sandboxProgram = control.sandboxProgram;
    job.started = control.started;
    const auto result = platform::runSandboxed(job, control.stop.get());
    if (result.end == platform::JobEnd::exited && result.code == 0)
        return;
    if (result.end == platform::JobEnd::exited)
        throw issue(toolMessage(result.errors));
    failed(result, input, job.limits);
}

int ConversionWorker::serve(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "host" && ::fcntl(reportFd, F_GETFD) >= 0) {
        // What every file would load first is loaded once, before the first fork. A library
        // that cannot start says so in each file's own worker.
        try {
            platform::prepareImageLibrary();
        } catch (const std::exception&) {
        }
        return platform::serveSandboxHost(reportFd, serve);
    }
    if (::fcntl(reportFd, F_SETFD, FD_CLOEXEC) != 0) {
        std::cerr << "qivo-worker is started by QIVO to convert one file; it reports on "
                     "descriptor 3.\n";
        return 2;
    }
    // Helpers whose parent ends stay below us, where a stop can still find them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::string command = argc > 1 ? argv[1] : "";
    std::optional<ConvertGroup> group;
    std::optional<double> quality;
    if (command == "convert" && argc == 7) {
        group = ConvertGroup::fromRawValue(argv[2]);
        quality = qualityFrom(argv[4]);
    }
    const bool convertRequest = group && quality;
    const bool pageRequest = command == "page" && argc == 3;
    if (!convertRequest && !pageRequest) {
        writeField("error");
        writeField("The conversion request was not understood.");
        return 1;
    }
    try {
        if (convertRequest) {
            const auto files = converter::convert(argv[5], argv[6], *group, argv[3], *quality);
            writeField("files");
            for (const auto& file : files)
                writeField(file.native());
        } else {
            // An empty bitmap (pixels that could not be produced) goes back as it is: the PDF
            // writer refuses it with its own message.
            const ImagePage page = imagePage(argv[2]);
            if (!page.jpeg.empty()) {
                writeField("jpeg");
                writeAll(page.jpeg.data(), page.jpeg.size());
            } else {
                writeField("bitmap");
                writeField(std::to_string(page.bitmap.width) + " " +
                           std::to_string(page.bitmap.height));
                writeAll(page.bitmap.rgba.data(), page.bitmap.rgba.size());
            }
        }
        return 0;
    } catch (const std::exception& error) {
        writeField("error");
        writeField(error.what());
        return 1;
    }
}

}  // namespace qivo
