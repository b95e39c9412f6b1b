#include "platform/system.h"

#include <cstdio>
#include <cstring>

namespace qivo::platform {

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
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            text += escape;
        } else if (c == 0xE2 && name.substr(i, 2) == "\xE2\x80" && i + 2 < name.size() &&
                   (name[i + 2] == '\xA8' || name[i + 2] == '\xA9')) {
            // The Unicode line and paragraph separators break a line too.
            text += name[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            text += static_cast<char>(c);
        }
    }
    text += "\u201D";
    return text;
}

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
