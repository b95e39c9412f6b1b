/*
 * Runs a tool through platform::runProcess and waits for it. When a progress callback is given,
 * the tool's output arrives in chunks that are joined into lines and passed to toolProgress. A
 * non-zero exit status turns the captured error text into the thrown message through toolMessage,
 * which keeps that text only when trimmedUtf8 accepts it as UTF-8.
 */
#include "converter/engine/tool_runner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/helpers.h"
#include "platform/system.h"

namespace qivo {
namespace {

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when it is malformed
// (overlong forms, surrogates and values past U+10FFFF included).
size_t decodeUtf8(std::string_view text, size_t i, char32_t& code) {
    // Bytes are read as unsigned so that the masks and comparisons below work where char is
    // signed.
    const auto byte = [&](size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // For C3 A9, code starts as 3 and the loop makes (3 << 6) | 0x29 = 0xE9, which is at least
        // 0x80; the overlong C0 80 ends as 0 and is refused.
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed, and that fails the whole text in
    // trimmedUtf8.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool isSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The text with white space and line breaks removed from both ends; empty when it is not
// valid UTF-8.
std::optional<std::string> trimmedUtf8(std::string_view text) {
    // Empty or all-space text leaves begin past end, so it gives an empty string rather than
    // nothing.
    size_t begin = text.size(), end = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t length = decodeUtf8(text, i, code);
        if (length == 0)
            return std::nullopt;
        if (!isSpace(code)) {
            // begin is set by the first non-space character only, while end follows every one, so
            // spaces inside the text stay.
            begin = std::min(begin, i);
            end = i + length;
        }
        i += length;
    }
    if (begin >= end)
        return std::string();
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::optional<double> toolProgress(std::string_view line) {
    constexpr std::string_view prefix = "progress ";
    // The prefix must match exactly, one space included, and the cap keeps the number part to at
    // most 24 bytes.
    if (line.substr(0, prefix.size()) != prefix || line.size() > prefix.size() + 24)
        return std::nullopt;
    const std::string_view number = line.substr(prefix.size());
    double value = 0;
    // from_chars reads the same in every locale; it takes no sign other than '-' and no spaces.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number with trailing text fails the end check; "nan" and "inf" parse but fail isfinite.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, 0.0, 1.0);
}

void run(const std::string& tool, const std::vector<std::string>& arguments,
         const std::function<void(double)>& progress) {
    std::string line;
    bool overlong = false;
    // line and overlong outlive each call, so a line split across chunks is joined; output after
    // the last newline is never parsed.
    const auto read = [&](std::string_view chunk) {
        for (const char c : chunk) {
            if (c != '\n') {
                // A line longer than any progress line is skipped whole, never kept.
                overlong = overlong || line.size() >= 64;
                if (!overlong)
                    line.push_back(c);
                continue;
            }
            if (const auto fraction = overlong ? std::nullopt : toolProgress(line))
                progress(*fraction);
            line.clear();
            overlong = false;
        }
    };
    const auto result =
        platform::runProcess(tool, arguments, platform::Stream::discard, platform::Stream::capture,
                             progress ? std::function<void(std::string_view)>(read) : nullptr);
    if (result.status == 0)
        return;
    throw issue(toolMessage(result.err));
}

std::string toolMessage(std::string_view errors) {
    const auto message = trimmedUtf8(errors);
    return message ? *message : "Conversion failed.";
}

}  // namespace qivo
