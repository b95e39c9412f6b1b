// The document tool's side of the warm document service: the input is copied into a job
// folder of the exchange folder, the service converts it there with its LibreOffice, and the
// tool moves the result on. Any trouble on the way means "unavailable", and the caller starts
// a LibreOffice of its own instead.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/document_service.h"
#include "platform/system.h"
#include "tools/textutil/textutil.h"

namespace qivo::textutil {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A service that has answered "done" has this long beyond the time limit to say so.
constexpr int answerGraceSeconds = 10;

platform::UniqueFd connectTo(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

bool sendAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR && !g_stopSignal)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The service's next line, or nothing when it closes, the deadline passes or we are told to
// stop.
std::optional<std::string> readLine(int fd, std::string& buffer, Clock::time_point deadline) {
    for (;;) {
        if (const size_t end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || g_stopSignal)
            return std::nullopt;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0)
            buffer.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR || g_stopSignal)
            return std::nullopt;
    }
}

}  // namespace

WarmOutcome convertWarm(const Job& job, fs::path& result, fs::path& keep) {
    std::string exchange;
    try {
        exchange = platform::documentExchangeFolder();
    } catch (const std::exception&) {
        return WarmOutcome::unavailable;
    }
    const std::string socketPath = platform::documentServiceSocket(exchange);
    platform::UniqueFd connection = connectTo(socketPath);
    if (!connection) {
        // A service started by another tool at the same moment may win; it serves us too.
        platform::startDocumentServiceAndWait(timeLimitSeconds);
        connection = connectTo(socketPath);
        if (!connection)
            return WarmOutcome::unavailable;
    }

    std::string pattern = exchange + "/job-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return WarmOutcome::unavailable;
    const fs::path folder = pattern;
    auto giveUp = [&](WarmOutcome outcome) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return outcome;
    };
    if (copyFile(job.input, folder / job.inputName()) != 0)
        return giveUp(WarmOutcome::unavailable);

    const Filter noFilter;
    const Filter& in = job.importFilter ? *job.importFilter : noFilter;
    const std::string request = "convert\t" + folder.filename().string() + "\t" + job.inputName() +
                                "\t" + job.outputName() + "\t" + in.name + "\t" + in.options +
                                "\t" + job.exportFilter.name + "\t" + job.exportFilter.options +
                                "\t" + std::to_string(timeLimitSeconds) + "\n";
    if (!sendAll(connection.get(), request))
        return giveUp(WarmOutcome::unavailable);

    // The service works on one document at a time: waiting for our turn longer than the time
    // limit means it is stuck, and a LibreOffice of our own does better.
    std::string buffer;
    const auto started =
        readLine(connection.get(), buffer, Clock::now() + std::chrono::seconds(timeLimitSeconds));
    if (started != "started")
        return giveUp(WarmOutcome::unavailable);
    const auto answer =
        readLine(connection.get(), buffer,
                 Clock::now() + std::chrono::seconds(timeLimitSeconds + answerGraceSeconds));
    if (answer == "failed\ttimeout")
        return giveUp(WarmOutcome::timedOut);
    std::error_code error;
    const fs::path output = folder / job.outputName();
    if (answer != "done" || !fs::is_regular_file(fs::symlink_status(output, error)) ||
        fs::file_size(output, error) == 0 || error)
        return giveUp(WarmOutcome::unavailable);
    result = output;
    keep = folder;
    return WarmOutcome::converted;
}

}  // namespace qivo::textutil
