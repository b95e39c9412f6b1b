/*
 * Builds the text of platform errors: file names are quoted in a form that cannot break a message
 * across lines or carry stray bytes, and errorFor joins an action, that quoted name and the
 * system's description of an errno value into one sentence.
 */
#include "platform/system.h"

#include <cstdio>
#include <cstring>

namespace qivo::platform {

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 (stray or overlong bytes,
// surrogates, values past U+10FFFF).
size_t utf8Length(std::string_view text, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = at(0);
    // Lead bytes C0 to DF start two-byte sequences, E0 to EF three-byte ones and F0 to F7
    // four-byte ones; continuation bytes and F8 to FF give 0.
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    // Only after this check may at(k) read past the lead byte.
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((at(k) & 0xC0) != 0x80)
            return 0;
    const bool overlong = (length == 2 && lead < 0xC2) ||
                          (length == 3 && lead == 0xE0 && at(1) < 0xA0) ||
                          (length == 4 && lead == 0xF0 && at(1) < 0x90);
    // ED followed by A0 or more encodes a surrogate, for example ED A0 80 is U+D800; F4 followed
    // by 90 or more, and any lead above F4, encode values beyond U+10FFFF.
    const bool outOfRange = (length == 3 && lead == 0xED && at(1) >= 0xA0) ||
                            (length == 4 && (lead > 0xF4 || (lead == 0xF4 && at(1) >= 0x90)));
    return overlong || outOfRange ? 0 : length;
}

}  // namespace

PlatformError::PlatformError(int err, std::string sentence)
    : std::system_error(err, std::generic_category()), m_sentence(std::move(sentence)) {}

std::string quotedName(std::string_view name) {
    std::string text = "\u201C";
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            // Other control bytes appear in hex, so ESC (0x1B) shows as \x1b.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            text += escape;
        } else if (c == 0xE2 && name.substr(i, 2) == "\xE2\x80" && i + 2 < name.size() &&
                   (name[i + 2] == '\xA8' || name[i + 2] == '\xA9')) {
            // The Unicode line and paragraph separators break a line too.
            text += name[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (const size_t length = utf8Length(name, i); length > 0) {
            text += name.substr(i, length);
            // Skips the rest of the sequence; the loop itself adds the last step.
            i += length - 1;
        } else {
            // A byte that is not part of a character: shown as the file manager shows it.
            text += "\uFFFD";
        }
    }
    text += "\u201D";
    return text;
}

// The sentence reads, for example, Could not start the program “convert”: No such file or
// directory. The error code is kept alongside it.
PlatformError errorFor(int err, std::string_view action, std::string_view path) {
    std::string sentence(action);
    sentence += " ";
    sentence += quotedName(path);
    sentence += ": ";
    sentence += std::strerror(err);
    sentence += ".";
    return PlatformError(err, std::move(sentence));
}

}  // namespace qivo::platform
