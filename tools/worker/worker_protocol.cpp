/*
 * Turns requests into worker command lines and back, and writes and reads the worker's report of
 * NUL-ended fields on the report descriptor. The worker's report functions all write through
 * writeField and writeAll. On the program's side, ProgressReader strips progress fields off the
 * front of the report while it is still arriving. reportedError, reportedFiles and reportedPage
 * then read the finished answer through fields, and each refuses a report that has anything more
 * than the answer.
 */
#include "tools/worker/worker_protocol.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qivo::worker {
namespace {

// "%.17g" prints enough digits that strtod in qualityFrom reads back the same double, so a quality
// passed through arguments and parseRequest is unchanged.
std::string qualityText(double quality) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", quality);
    return text;
}

// Gives nothing for empty text, trailing characters, an out-of-range conversion (errno), NaN or
// infinity, or a value outside 0..1; "1.5" and "0.5x" are both refused.
std::optional<double> qualityFrom(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0.0 ||
        value > 1.0)
        return std::nullopt;
    return value;
}

// write may take only part of the bytes, so this loops. EINTR is retried, and any other failure or
// zero-byte write ends the process at once with status 3.
void writeAll(const void* data, size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(reportDescriptor, bytes, size);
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
    // The one-byte literal "" is just its terminating NUL, which ends the field.
    writeAll("", 1);
}

// The fields of a report, split at NUL bytes, at most `count`; the last field must be ended
// too. `used` is where the fields end.
std::vector<std::string_view> fields(const std::vector<std::uint8_t>& report, size_t count,
                                     size_t& used) {
    std::vector<std::string_view> result;
    const char* data = reinterpret_cast<const char*>(report.data());
    size_t at = 0;
    // Stops after `count` fields or at bytes with no NUL after them, so `used` marks the first
    // byte not taken: "error\0oops" with count 2 gives one field and used 6.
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

}  // namespace

std::vector<std::string> arguments(const Request& request) {
    if (const auto* convert = std::get_if<ConvertRequest>(&request))
        return {"convert",      convert->group, convert->ext, qualityText(convert->quality),
                convert->input, convert->target};
    return {"page", std::get<PageRequest>(request).input};
}

// Only two exact shapes are requests: six arguments led by "convert" with a valid quality, or two
// led by "page".
std::optional<Request> parseRequest(const std::vector<std::string>& arguments) {
    if (arguments.size() == 6 && arguments[0] == "convert") {
        const auto quality = qualityFrom(arguments[3]);
        if (!quality)
            return std::nullopt;
        return ConvertRequest{arguments[1], arguments[2], *quality, arguments[4], arguments[5]};
    }
    if (arguments.size() == 2 && arguments[0] == "page")
        return PageRequest{arguments[1]};
    return std::nullopt;
}

// The statics keep the last written fraction and time across calls. Because told starts at -1, the
// first finite call is always written, whatever the time. After that, a fraction is dropped if it
// moved less than 0.001 or if under 100 ms have passed: 0.25 followed by 0.2505 writes only 0.25.
void reportProgress(double fraction) {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point last;
    static double told = -1;
    if (!std::isfinite(fraction))
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto now = Clock::now();
    if (std::abs(fraction - told) < 0.001 ||
        (told >= 0 && now - last < std::chrono::milliseconds(100)))
        return;
    last = now;
    told = fraction;
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", fraction);
    writeField("progress");
    writeField(text);
}

// Takes only whole "progress\0value\0" pairs. A tail that could still become one is left to wait
// for more bytes. Anything else sets m_answering for good, and from then on every call returns
// nothing and leaves the report untouched. When several pairs are present, the last valid one
// wins.
std::optional<double> ProgressReader::take(std::string& report) {
    static constexpr std::string_view kind("progress\0", 9);
    // A fraction is short; anything longer is not one, and is left for the answer's parser
    // to refuse.
    constexpr size_t longestValue = 24;
    std::optional<double> latest;
    size_t at = 0;
    while (!m_answering) {
        const std::string_view rest = std::string_view(report).substr(at);
        if (rest.size() < kind.size()) {
            if (kind.substr(0, rest.size()) != rest)
                m_answering = true;
            break;
        }
        if (rest.substr(0, kind.size()) != kind) {
            m_answering = true;
            break;
        }
        const size_t end = rest.find('\0', kind.size());
        // The value has not ended yet. Waiting is right unless it is already longer than 24 bytes,
        // which no fraction is.
        if (end == std::string_view::npos) {
            if (rest.size() - kind.size() > longestValue)
                m_answering = true;
            break;
        }
        const std::string_view value = rest.substr(kind.size(), end - kind.size());
        at += end + 1;
        // Read the same in every locale; a field that is not wholly one number is dropped.
        double fraction = 0;
        // A malformed value has already been passed over by `at`, so it is removed from the report
        // without being returned.
        const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(),
                                                   fraction, std::chars_format::fixed);
        if (value.size() <= longestValue && error == std::errc() &&
            stop == value.data() + value.size() && std::isfinite(fraction))
            latest = std::clamp(fraction, 0.0, 1.0);
    }
    report.erase(0, at);
    return latest;
}

void reportFiles(const std::vector<std::string>& files) {
    writeField("files");
    for (const auto& file : files)
        writeField(file);
}

void reportError(std::string_view sentence) {
    writeField("error");
    writeField(sentence);
}

// Neither the JPEG bytes nor the pixels get a closing NUL: the reader takes everything after the
// header fields.
void reportPage(const std::vector<std::uint8_t>& jpeg, const platform::Bitmap& bitmap) {
    if (!jpeg.empty()) {
        writeField("jpeg");
        writeAll(jpeg.data(), jpeg.size());
        return;
    }
    writeField("bitmap");
    writeField(std::to_string(bitmap.width) + " " + std::to_string(bitmap.height));
    writeAll(bitmap.rgba.data(), bitmap.rgba.size());
}

std::optional<std::string> reportedError(const std::vector<std::uint8_t>& report) {
    size_t used = 0;
    const auto parts = fields(report, 2, used);
    // used equal to the report's size means nothing follows the sentence.
    if (parts.size() == 2 && parts[0] == "error" && used == report.size())
        return std::string(parts[1]);
    return std::nullopt;
}

std::optional<std::vector<std::string>> reportedFiles(const std::vector<std::uint8_t>& report) {
    size_t used = 0;
    // Allowing report.size() fields takes them all. A last field without a NUL leaves used short,
    // and the report is refused.
    const auto parts = fields(report, report.size(), used);
    if (parts.empty() || parts[0] != "files" || used != report.size())
        return std::nullopt;
    return std::vector<std::string>(parts.begin() + 1, parts.end());
}

std::optional<ReportedPage> reportedPage(std::vector<std::uint8_t> report,
                                         std::uint64_t largestPixels) {
    size_t used = 0;
    ReportedPage page;
    const auto kind = fields(report, 1, used);
    // used < report.size() requires at least one byte of JPEG after "jpeg\0".
    if (kind.size() == 1 && kind[0] == "jpeg" && used < report.size()) {
        report.erase(report.begin(), report.begin() + static_cast<long>(used));
        page.jpeg = std::move(report);
        return page;
    }
    const auto parts = fields(report, 2, used);
    long width = 0, height = 0;
    // Sizes must not be negative, and both or neither must be zero: "0 5" is refused.
    if (parts.size() != 2 || parts[0] != "bitmap" ||
        std::sscanf(std::string(parts[1]).c_str(), "%ld %ld", &width, &height) != 2 || width < 0 ||
        height < 0 || (width == 0) != (height == 0))
        return std::nullopt;
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Four bytes per pixel, so a 2 by 3 page needs exactly 24 bytes after the header.
    if (pixels > largestPixels || report.size() - used != 4 * pixels)
        return std::nullopt;
    page.bitmap.width = static_cast<int>(width);
    page.bitmap.height = static_cast<int>(height);
    report.erase(report.begin(), report.begin() + static_cast<long>(used));
    page.bitmap.rgba = std::move(report);
    return page;
}

}  // namespace qivo::worker
