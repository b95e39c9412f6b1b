// Conversions through a model run, from the click (convert()) to the rows' final status, each
// file in its own sandboxed worker as the program converts them, against a reference in the
// same process: pairs alternate, the ratio is the median of the pairs.
//   qivo_bench_model_run first-file <png> <pairs>   one PNG → JPG against a one-shot `vips copy`
//   qivo_bench_model_run batch <png> <count> <pairs> <count> PNGs → JPG against the same
//                                                     conversions in this process
//   qivo_bench_model_run audio <wav> <pairs>         WAV → M4A against the ffmpeg command line
// Prints one line: bench <name> ratio=… ours_peak_mb=… ref_peak_mb=…

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/engine/converter.h"
#include "converter/ui/converter_model.h"
#include "platform/system.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One model run of `files` into `format`: the seconds from the click to the end of the run.
double modelRun(qivo::ConverterModel& model, const std::vector<fs::path>& files,
                const QString& format) {
    model.clearResults();
    model.clear();
    model.add(files);
    model.setFormat(format);
    const auto start = Clock::now();
    // The run is waited for in an event loop, as the program's own loop waits: blocked until
    // something happens, never spinning on a processor the run needs.
    QEventLoop loop;
    QObject::connect(&model, &qivo::ConverterModel::busyChanged, &loop, [&] {
        if (!model.busy())
            loop.quit();
    });
    model.convert();
    if (model.busy())
        loop.exec();
    const double seconds = secondsSince(start);
    if (model.files().size() != files.size()) {
        std::fprintf(stderr, "bench: the model did not take every file\n");
        std::exit(1);
    }
    for (const auto& row : model.files())
        if (row.outputs.empty()) {
            std::fprintf(stderr, "bench: a row did not convert\n");
            std::exit(1);
        }
    return seconds;
}

// A command run once: its seconds and its peak memory in kB.
double commandRun(const std::vector<std::string>& command, long& peakKb) {
    const auto start = Clock::now();
    const auto result =
        qivo::platform::runProcess(command.front(), {command.begin() + 1, command.end()});
    const double seconds = secondsSince(start);
    if (result.status != 0) {
        std::fprintf(stderr, "bench: %s failed: %s\n", command.front().c_str(), result.err.c_str());
        std::exit(1);
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    peakKb = std::max(peakKb, usage.ru_maxrss);
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool batch = mode == "batch";
    if (!((mode == "first-file" || mode == "audio") && argc == 4) && !(batch && argc == 5)) {
        std::fputs(
            "usage: qivo_bench_model_run first-file|audio <input> <pairs> | batch <png> "
            "<count> <pairs>\n",
            stderr);
        return 2;
    }
    const fs::path input = fs::absolute(argv[2]);
    const int count = batch ? std::atoi(argv[3]) : 1;
    const int pairs = std::atoi(argv[batch ? 4 : 3]);
    const fs::path work = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");

    qivo::ConverterModel model;
    model.select(mode == "audio" ? qivo::ConvertGroup::audio : qivo::ConvertGroup::images);
    // A person takes a moment to choose files after choosing a group.
    QThread::msleep(1500);
    // Files of their own: the model takes a file once.
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        if (count == 1) {
            files.push_back(input);
            continue;
        }
        files.push_back(work / ("batch-" + std::to_string(i) + input.extension().native()));
        fs::copy_file(input, files.back(), fs::copy_options::overwrite_existing);
    }
    const QString format = mode == "audio" ? "m4a" : "jpg";
    long refPeakKb = 0;
    const auto reference = [&] {
        if (mode == "first-file")
            return commandRun({"vips", "copy", input.native(), (work / "ref.jpg").native()},
                              refPeakKb);
        if (mode == "audio")
            return commandRun(
                {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", input.native(), "-c:a",
                 "aac", "-b:a", "256000", (work / "ref.m4a").native()},
                refPeakKb);
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            const fs::path row = work / ("ref-" + std::to_string(i));
            fs::create_directories(row);
            fs::remove(row / "ref.jpg");
            qivo::converter::convert(files[static_cast<size_t>(i)], row / "ref.jpg",
                                     qivo::ConvertGroup::images, "jpg", 0.9);
        }
        return secondsSince(start);
    };
    // One untimed run of each first: disk caches, the worker host, the encoders.
    modelRun(model, files, format);
    reference();
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        double ours = 0, ref = 0;
        if (i % 2 == 0) {
            ours = modelRun(model, files, format);
            ref = reference();
        } else {
            ref = reference();
            ours = modelRun(model, files, format);
        }
        std::fprintf(stderr, "  pair %d: ours %.0f ms, reference %.0f ms\n", i + 1, ours * 1000,
                     ref * 1000);
        ratios.push_back(ours / ref);
    }
    model.clearResults();
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const char* name = mode == "first-file" ? "first-file-vs-vips"
                       : batch              ? "batch50-vs-inprocess"
                                            : "short-audio-vs-ffmpeg";
    std::printf("bench %s ratio=%.2f ours_peak_mb=%ld ref_peak_mb=%ld\n", name, median(ratios),
                (self.ru_maxrss + 512) / 1024, ((batch ? self.ru_maxrss : refPeakKb) + 512) / 1024);
    return 0;
}
