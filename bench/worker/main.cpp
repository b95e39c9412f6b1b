// Converts one file several times, each into a fresh row folder, the way a conversion run
// does: in this process, or each in a worker: forked into its sandbox by the worker host, started
// anew in its sandbox, or started anew without one. The difference per file is what a worker
// costs.
//   qivo_bench_worker <inprocess|hosted|sandboxed|unsandboxed> <count> <input> <ext>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "converter/engine/conversion_worker.h"
#include "converter/engine/converter.h"
#include "converter/engine/unique_name.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const std::string mode = argc == 5 ? argv[1] : "";
    if (mode != "inprocess" && mode != "hosted" && mode != "sandboxed" && mode != "unsandboxed") {
        std::fputs(
            "usage: qivo_bench_worker <inprocess|hosted|sandboxed|unsandboxed> <count> <input> "
            "<ext>\n",
            stderr);
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const fs::path input = fs::absolute(argv[3]);
    const std::string ext = argv[4];
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/qivo-bench-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path work = pattern;
    qivo::WorkerControl control;
    control.hosted = mode == "hosted";
    if (mode == "unsandboxed")
        control.sandboxProgram = "/nonexistent/bwrap";
    int status = 0;
    try {
        for (int i = 0; i < count; ++i) {
            const fs::path row = work / std::to_string(i);
            fs::create_directory(row);
            const fs::path target = row / qivo::resultName(input, ext);
            const auto files =
                mode == "inprocess"
                    ? qivo::converter::convert(input, target, qivo::ConvertGroup::images, ext, 0.9)
                    : qivo::ConversionWorker::convert(input, target, qivo::ConvertGroup::images,
                                                      ext, 0.9, control);
            if (files.size() != 1 || !fs::exists(files[0]))
                throw std::runtime_error("no result");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qivo_bench_worker: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(work);
    return status;
}
