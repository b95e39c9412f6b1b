#include "converter/engine/conversion_worker.h"

#include <sys/stat.h>

#include <csignal>
#include <mutex>
#include <thread>

#include "converter/engine/converter.h"
#include "converter/engine/tool_runner.h"
#include "core/helpers.h"
#include "platform/document_service.h"
#include "platform/input_file.h"
#include "platform/system.h"
#include "platform/tools.h"
#include "tools/worker/worker_protocol.h"

namespace qivo {

namespace fs = std::filesystem;

namespace {

// The largest picture image() hands back (its longer side is at most 12000 pixels).
constexpr std::uint64_t largestImage = 12000ULL * 12000ULL;
constexpr std::uint64_t gibibyte = 1ULL << 30;

fs::path absoluteNormal(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::absolute(path, error);
    return (error ? path : result).lexically_normal();
}

// A device, a pipe or a folder (or a link to one) given as the input gets the same sentence on
// every path, before any worker starts; a missing file is the engine's to word.
void checkRegular(const fs::path& input) {
    struct stat info {};
    if (::stat(input.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        const platform::InputFile refused(input.native());
}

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
        const std::string hold = (fs::path(program).parent_path() / worker::holdName).native();
        host = std::make_shared<platform::SandboxHost>(
            program, std::vector<std::string>{worker::hostArgument}, hold);
    }
    return host;
}

// `program` on `input` in the sandbox under a worker's limits, writing only into `folder` when
// there is one; the document tool inside also reaches the warm document service (`documents`).
platform::SandboxJob sandboxedJob(const std::string& program, std::vector<std::string> arguments,
                                  const fs::path& input, const std::optional<fs::path>& folder,
                                  const WorkerControl& control, bool documents) {
    platform::SandboxJob job;
    job.program = program;
    job.arguments = std::move(arguments);
    job.sandbox.input = input.native();
    job.sandbox.readable = {fs::path(program).parent_path().native()};
    if (folder)
        job.sandbox.writable = {folder->native()};
    if (documents)
        reachDocumentService(job);
    job.limits = ConversionWorker::limits(input);
    if (control.deadline)
        job.limits.deadline = *control.deadline;
    job.sandboxProgram = control.sandboxProgram;
    job.started = control.started;
    // What a worker tells of its progress never reaches the answer's parser, heard or not.
    job.reportArrived = [reader = std::make_shared<worker::ProgressReader>(),
                         told = control.progress](std::string& report) {
        if (const auto fraction = reader->take(report); fraction && told)
            told(*fraction);
    };
    return job;
}

platform::SandboxJob workerJob(const worker::Request& request, const fs::path& input,
                               const std::optional<fs::path>& folder, std::size_t reportLimit,
                               const WorkerControl& control, bool documents) {
    const std::string program = platform::toolPath(worker::programName);
    platform::SandboxJob job =
        sandboxedJob(program, worker::arguments(request), input, folder, control, documents);
    job.reportLimit = reportLimit;
    if (control.hosted)
        job.host = workerHost(program);
    return job;
}

// The worker of `job`: the one made ready for it when there is one, else one started now.
platform::JobResult runWorker(const platform::SandboxJob& job, const WorkerControl& control,
                              platform::PreparedJob* prepared = nullptr) {
    if (prepared)
        return prepared->run(job, control.stop.get());
    return platform::runSandboxed(job, control.stop.get());
}

// What converting one file asks of its worker.
struct Conversion {
    Conversion(const fs::path& input, const fs::path& target, ConvertGroup group,
               const std::string& ext, double quality, const WorkerControl& control)
        : in(absoluteNormal(input)),
          folder(absoluteNormal(target).parent_path()),
          job(workerJob(worker::ConvertRequest{group.rawValue(), ext, quality, in.native(),
                                               absoluteNormal(target).native()},
                        in, folder, 1 << 22, control, group == ConvertGroup::documents)) {}

    fs::path in;
    fs::path folder;
    platform::SandboxJob job;
};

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
    if (const auto sentence = worker::reportedError(result.report))
        throw issue(*sentence);
}

bool answered(const platform::JobResult& result) {
    return result.end == platform::JobEnd::exited && result.code == 0;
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

}  // namespace

platform::SandboxLimits ConversionWorker::limits(const fs::path& input) {
    platform::SandboxLimits limits;
    // What the file really stores: a sparse file claiming gigabytes buys no time.
    struct stat info {};
    const std::uint64_t stored = ::stat(input.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                                     ? static_cast<std::uint64_t>(info.st_blocks) * 512
                                     : 0;
    limits.deadline = std::min<std::chrono::milliseconds>(
        std::chrono::minutes(30) + std::chrono::seconds(2 * (stored / 1'000'000)),
        std::chrono::hours(2));
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    limits.cpuSeconds =
        static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(limits.deadline).count()) *
        cores;
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves terabytes of address space up front.
    limits.addressSpace = 0;
#else
    limits.addressSpace = addressSpaceLimit();
#endif
    return limits;
}

std::uint64_t ConversionWorker::addressSpaceLimit() {
    // Room for the largest legitimate work measured: an 8192 × 8192 H.264 re-encode reserves
    // between 8 and 12 GiB on 8 cores (x264 and the decoder keep frames per thread), a
    // 12000 × 12000 HEIC encode peaks at 3.5 GB. What grows with the processor count gets its
    // share per core.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return 4 * gibibyte + cores * (3 * gibibyte / 2);
}

void ConversionWorker::prepare(const WorkerControl& control) {
    if (control.hosted && platform::sandboxAvailability(control.sandboxProgram).available)
        workerHost(platform::toolPath(worker::programName))->prepare();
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
    return convert(input, target, group, ext, quality, control, nullptr);
}

std::shared_ptr<platform::PreparedJob> ConversionWorker::prepareConvert(
    const fs::path& input, const fs::path& target, ConvertGroup group, const std::string& ext,
    double quality, const WorkerControl& control) {
    try {
        checkRegular(absoluteNormal(input));
        const Conversion conversion(input, target, group, ext, quality, control);
        if (!conversion.job.host)
            return nullptr;
        auto prepared = std::make_shared<platform::PreparedJob>(conversion.job, control.stop.get());
        return prepared->prepared() ? prepared : nullptr;
    } catch (const std::exception&) {
        // Its turn says what is wrong.
        return nullptr;
    }
}

void ConversionWorker::start(const fs::path& input, const fs::path& target, ConvertGroup group,
                             const std::string& ext, double quality, const WorkerControl& control,
                             platform::PreparedJob& prepared) {
    try {
        checkRegular(absoluteNormal(input));
        const Conversion conversion(input, target, group, ext, quality, control);
        prepared.start(conversion.job, control.stop.get());
    } catch (const std::exception&) {
        // Its convert() says what is wrong.
    }
}

std::vector<fs::path> ConversionWorker::convert(const fs::path& input, const fs::path& target,
                                                ConvertGroup group, const std::string& ext,
                                                double quality, const WorkerControl& control,
                                                platform::PreparedJob* prepared) {
    checkRegular(absoluteNormal(input));
    const Conversion conversion(input, target, group, ext, quality, control);
    const auto result = runWorker(conversion.job, control, prepared);
    throwReportedError(result);
    const auto reported = answered(result) ? worker::reportedFiles(result.report) : std::nullopt;
    if (!reported)
        failed(result, input, conversion.job.limits);
    // Only files the worker really left in the row's folder are taken.
    std::vector<fs::path> files;
    for (const auto& name : *reported) {
        const fs::path file(name);
        if (!insideFolder(file, conversion.folder) || !isRegularFile(file))
            failed({}, input, {});
        files.push_back(file);
    }
    return files;
}

ImagePage ConversionWorker::page(const fs::path& input, const WorkerControl& control) {
    const fs::path in = absoluteNormal(input);
    checkRegular(in);
    auto result =
        runWorker(workerJob(worker::PageRequest{in.native()}, in, std::nullopt,
                            64 + std::max(4 * largestImage, largestPassedJpeg), control, false),
                  control);
    throwReportedError(result);
    auto reported = answered(result) ? worker::reportedPage(std::move(result.report), largestImage)
                                     : std::nullopt;
    if (!reported)
        failed(result, input, limits(in));
    return ImagePage{std::move(reported->jpeg), std::move(reported->bitmap)};
}

void ConversionWorker::combine(const std::vector<fs::path>& inputs, const fs::path& target,
                               const WorkerControl& control) {
    converter::combine(inputs, target, [&](const fs::path& input) { return page(input, control); });
}

void ConversionWorker::runTool(const std::string& tool, const std::vector<std::string>& arguments,
                               const fs::path& input, const fs::path& folder,
                               const WorkerControl& control, bool documents) {
    const fs::path in = absoluteNormal(input);
    platform::SandboxJob job =
        sandboxedJob(tool, arguments, in, absoluteNormal(folder), control, documents);
    job.reportLimit = 0;
    job.captureErrors = true;
    const auto result = platform::runSandboxed(job, control.stop.get());
    if (result.end == platform::JobEnd::exited && result.code == 0)
        return;
    if (result.end == platform::JobEnd::exited)
        throw issue(toolMessage(result.errors));
    failed(result, input, job.limits);
}

}  // namespace qivo
