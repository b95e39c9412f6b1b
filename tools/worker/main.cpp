// qivo-worker: converts one file for QIVO inside the sandbox the program puts it in, or, started
// as `qivo-worker host`, serves as the sandbox host whose forks do that (tools/worker/
// worker_protocol.h says what it is asked and how it answers).

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <optional>
#include <string_view>

#include "converter/engine/convert_group.h"
#include "converter/engine/converter.h"
#include "converter/engine/formats.h"
#include "converter/engine/image_pages.h"
#include "converter/engine/image_pipeline.h"
#include "platform/media.h"
#include "platform/path_text.h"
#include "platform/sandbox.h"
#include "tools/worker/worker_protocol.h"

namespace {

using namespace qivo;

// A small picture is converted by the worker's own thread alone: a worker converts one file
// and ends, so the image library's helper threads would be started and ended for that file
// only, which costs more than they save on a small one.
constexpr off_t smallPicture = 1 << 20;  // bytes

bool isSmallPicture(const worker::ConvertRequest& convert) {
    struct stat info {};
    return ConvertGroup::fromRawValue(convert.group) == ConvertGroup::images &&
           ::stat(convert.input.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size <= smallPicture;
}

// A worker made ready before its file's turn first converts a small picture of its own, in the
// input's format when it can write one, the way it will convert the file: what the codecs set
// up on first use is then in place when the file comes. Everything stays in the sandbox's
// private /tmp.
void warm(int argc, char** argv) {
    const auto request = worker::parseRequest(std::vector<std::string>(argv + 1, argv + argc));
    const auto* convert = request ? std::get_if<worker::ConvertRequest>(&*request) : nullptr;
    if (!convert || ConvertGroup::fromRawValue(convert->group) != ConvertGroup::images)
        return;
    std::optional<platform::OneThreadPerPicture> oneThread;
    if (isSmallPicture(*convert))
        oneThread.emplace();
    const std::string own = path_text::lowerExtension(convert->input);
    const std::string ext = formats::imageTypes().count(own) ? own : "png";
    const std::string folder = platform::sandboxTemporaryFolder;
    const std::string source = folder + "/warm-up." + ext;
    const std::string target = folder + "/warm-up-converted." + convert->ext;
    try {
        platform::Bitmap bitmap{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 128)};
        images::write(platform::media().imageFromBitmap(std::move(bitmap)), source, ext, 0.5);
        converter::convert(source, target, ConvertGroup::images, convert->ext, convert->quality);
    } catch (const std::exception&) {
        // The file's own conversion says what is wrong, if anything is.
    }
    ::unlink(source.c_str());
    ::unlink(target.c_str());
}

int serve(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == worker::hostArgument &&
        ::fcntl(worker::reportDescriptor, F_GETFD) >= 0) {
        // What every file would load first is loaded once, before the first fork. A library
        // that cannot start says so in each file's own worker.
        try {
            platform::media().prepareImageLibrary();
        } catch (const std::exception&) {
        }
        return platform::serveSandboxHost(worker::reportDescriptor, serve, warm);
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
            std::optional<platform::OneThreadPerPicture> oneThread;
            if (isSmallPicture(*convert))
                oneThread.emplace();
            std::vector<std::string> written;
            for (const auto& file :
                 converter::convert(convert->input, convert->target, *group, convert->ext,
                                    convert->quality, {}, worker::reportProgress))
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
