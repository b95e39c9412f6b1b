#pragma once

// Texts and paths of the engines (UTF-8) as the Converter publishes them.

#include <QString>
#include <filesystem>
#include <string>

namespace qivo {

inline QString qt(const char* text) {
    return QString::fromUtf8(text);
}

inline QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

inline QString qt(const std::filesystem::path& path) {
    return QString::fromStdString(path.native());
}

// A folder's own name as the user knows it: its last component, "/" for the root.
inline std::string folderName(std::filesystem::path folder) {
    while (folder.has_relative_path() && folder.filename().empty())
        folder = folder.parent_path();
    const std::string name = folder.filename().native();
    return name.empty() ? folder.root_path().native() : name;
}

}  // namespace qivo
