#pragma once

// Every file is converted in a short-lived worker process of our own (libexec/qivo/qivo-worker)
// inside the sandbox of platform/sandbox.h: it sees the input read-only, writes only into the
// row's folder, has no network, and runs under memory, processor-time and wall-clock limits.
// A crafted file that crashes a decoder, eats memory or never ends takes down that process and
// fails that file, never the program, and reaches nothing else on the machine.
//
// What the worker is asked and how it answers is tools/worker/worker_protocol.h; the worker
// program (tools/worker/) serves it, alone or as the sandbox host whose forks run each file.
// This is the program's side: it runs a job and turns how it ended into the file's sentence.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "converter/engine/convert_group.h"
#include "converter/engine/image_pages.h"
#include "platform/bitmap.h"
#include "platform/sandbox.h"

namespace qivo {

// How the next worker runs; the defaults are the program's own.
struct WorkerControl {
    // Ends the running worker at once when stopped.
    std::shared_ptr<platform::StopSignal> stop;
    // For tests: a fixed deadline instead of the one made from the input's size, another
    // bubblewrap program (a missing one takes the unsandboxed path), and the process id that
    // ends the worker, told once it runs.
    std::optional<std::chrono::milliseconds> deadline;
    std::string sandboxProgram = "/usr/bin/bwrap";
    std::function<void(int pid)> started;
    // Told how far a file's conversion is (0 to 1) whenever its worker says, on the thread
    // that waits for the worker.
    std::function<void(double fraction)> progress;
    // Run by a fork of the program's worker host that joins the file's sandbox (the worker's
    // libraries loaded once for all files); without, each file starts the worker anew.
    bool hosted = true;
};

class ConversionWorker {
public:
    ConversionWorker() = delete;

    // converter::convert of one file, in a worker: the same files and the same errors,
    // and one sentence when the worker crashed, hit a limit, ran past its deadline or was
    // stopped. Nothing the worker wrote is cleaned up here: the caller removes the row folder.
    static std::vector<std::filesystem::path> convert(const std::filesystem::path& input,
                                                      const std::filesystem::path& target,
                                                      ConvertGroup group, const std::string& ext,
                                                      double quality,
                                                      const WorkerControl& control = {});

    // A worker made ready now for that convert() (see platform::PreparedJob), so that files
    // converted one after another do not each wait for their sandbox: prepare the next file's
    // while one converts. Its sandbox shows the input and the target's folder, which must
    // exist. Nothing when the file is not to be run by the worker host in the sandbox, or its
    // worker cannot be made ready (its turn then says why). Blocks while preparing: call it
    // from a worker thread.
    static std::shared_ptr<platform::PreparedJob> prepareConvert(
        const std::filesystem::path& input, const std::filesystem::path& target, ConvertGroup group,
        const std::string& ext, double quality, const WorkerControl& control = {});
    // Tells the worker made ready for that convert() to start now (see PreparedJob::start),
    // once the file before it has ended: the convert() with it then only waits for it, and the
    // file does not wait for the one before to reach its caller. Does nothing when that worker
    // would not run the file.
    static void start(const std::filesystem::path& input, const std::filesystem::path& target,
                      ConvertGroup group, const std::string& ext, double quality,
                      const WorkerControl& control, platform::PreparedJob& prepared);
    // convert() by the worker made ready for it when `prepared` is that one; otherwise the
    // worker starts anew.
    static std::vector<std::filesystem::path> convert(const std::filesystem::path& input,
                                                      const std::filesystem::path& target,
                                                      ConvertGroup group, const std::string& ext,
                                                      double quality, const WorkerControl& control,
                                                      platform::PreparedJob* prepared);

    // imagePage(input) in a worker: the JPEG's own bytes or the decoded pixels.
    static ImagePage page(const std::filesystem::path& input, const WorkerControl& control = {});

    // converter::combine with every image decoded in a worker of its own, one at a time;
    // only the PDF is written here, from what the workers hand back.
    static void combine(const std::vector<std::filesystem::path>& inputs,
                        const std::filesystem::path& target, const WorkerControl& control = {});

    // The tool runner's `run` for a helper program that works on a file the user gave or a
    // result made from one: in the sandbox, reading only `input` and writing only into
    // `folder`, under the same limits as a worker; its failure is its own sentence, or one
    // sentence when it crashed, hit a limit or was stopped. The document tool also reaches
    // the warm document service from there (`documents`).
    static void runTool(const std::string& tool, const std::vector<std::string>& arguments,
                        const std::filesystem::path& input, const std::filesystem::path& folder,
                        const WorkerControl& control = {}, bool documents = false);

    // The limits of a worker for `input`: a deadline of half an hour plus two seconds per
    // megabyte the file stores on disk (its allocated size), at most two hours; as much
    // processor time on every core; and addressSpaceLimit() (none in sanitizer builds, which
    // reserve terabytes).
    static platform::SandboxLimits limits(const std::filesystem::path& input);
    // The address space a worker may reserve: 4 GiB plus 1.5 GiB per core.
    static std::uint64_t addressSpaceLimit();

    // Starts the program's worker host now, when files are to be run by it in the sandbox:
    // the first file then finds the worker's libraries loaded. Blocks for the sandbox probe
    // the first time; call it from a worker thread.
    static void prepare(const WorkerControl& control = {});

    // Why files are converted without the sandbox, or nothing when they are not.
    static std::optional<std::string> unsandboxedReason(const WorkerControl& control = {});
};

}  // namespace qivo
