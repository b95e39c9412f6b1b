// qivo-worker: converts one file for QIVO inside the sandbox the program puts it in, or, started
// as `qivo-worker host`, serves as the sandbox host whose forks do that (tools/worker/
// worker_protocol.h says what it is asked and how it answers).

#include <fcntl.h>
#include <sys/prctl.h>

#include <exception>
#include <iostream>
#include <string_view>

#include "converter/engine/convert_group.h"
#include "converter/engine/converter.h"
#include "converter/engine/image_pages.h"
#include "platform/media.h"
#include "platform/sandbox.h"
#include "tools/worker/worker_protocol.h"

namespace {

using namespace qivo;

int serve(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == worker::hostArgument &&
        ::fcntl(worker::reportDescriptor, F_GETFD) >= 0) {
        // What every file would load first is loaded once, before the first fork. A library
        // that cannot start says so in each file's own worker.
        try {
            platform::media().prepareImageLibrary();
        } catch (const std::exception&) {
        }
        return platform::serveSandboxHost(worker::reportDescriptor, serve);
    }
    if (::fcntl(worker::reportDescriptor, F_SETFD, FD_CLOEXEC) != 0) {
        std::cerr << "qivo-worker is started by QIVO to convert one file; it reports on "
                     "descriptor 3.\n";
        return 2;
    }
    // Helpers whose parent ends stay below us, where a stop can still find them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const auto request = worker::parseRequest(std::vector<std::string>(argv + 1, argv + argc));
    const auto* convert = request ? std::get_if<worker::ConvertRequest>(&*request) : nullptr;
    const auto group = convert ? ConvertGroup::fromRawValue(convert->group) : std::nullopt;
    if (!request || (convert && !group)) {
        worker::reportError("The conversion request was not understood.");
        return 1;
    }
    try {
        if (convert) {
            std::vector<std::string> written;
            for (const auto& file : converter::convert(convert->input, convert->target, *group,
                                                       convert->ext, convert->quality))
                written.push_back(file.native());
            worker::reportFiles(written);
        } else {
            // An empty bitmap (pixels that could not be produced) goes back as it is: the PDF
            // writer refuses it with its own message.
            const ImagePage page = imagePage(std::get<worker::PageRequest>(*request).input);
            worker::reportPage(page.jpeg, page.bitmap);
        }
        return 0;
    } catch (const std::exception& error) {
        worker::reportError(error.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    return serve(argc, argv);
}
