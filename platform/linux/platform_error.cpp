#include "platform/system.h"

#include <cstring>

namespace qivo::platform {

PlatformError::PlatformError(int err, std::string sentence)
    : std::system_error(err, std::generic_category()), m_sentence(std::move(sentence)) {}

PlatformError errorFor(int err, std::string_view action, std::string_view path) {
    std::string sentence(action);
    sentence += " \u201C";
    sentence += path;
    sentence += "\u201D: ";
    sentence += std::strerror(err);
    sentence += ".";
    return PlatformError(err, std::move(sentence));
}

}  // namespace qivo::platform
