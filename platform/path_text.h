#pragma once

// Paths handled as texts: how the program takes them apart and compares them. A folder mark
// (trailing "/") never makes two paths differ.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

namespace qivo::path_text {

// The path without its folder mark; "/" stays "/".
inline std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// Whether two path texts name the same place, folder marks aside ("/a" and "/a/").
inline bool samePath(std::string_view a, std::string_view b) {
    return withoutTrailingSlashes(a) == withoutTrailingSlashes(b);
}

// Whether `path` lies below `folder` (never `folder` itself), folder marks aside.
inline bool isInside(std::string_view path, std::string_view folder) {
    folder = withoutTrailingSlashes(folder);
    path = withoutTrailingSlashes(path);
    if (folder == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.starts_with(folder) &&
           path[folder.size()] == '/';
}

// `path` with the home folder `home` at its start shown as "~"; other paths unchanged. Only a
// whole leading home folder: "/home/al" never shortens "/home/alex/…".
inline std::string fromHome(std::string_view path, std::string_view home) {
    home = withoutTrailingSlashes(home);
    if (home.empty() || home == "/" || !path.starts_with(home))
        return std::string(path);
    const std::string_view rest = path.substr(home.size());
    if (!rest.empty() && rest.front() != '/')
        return std::string(path);
    return "~" + std::string(rest);
}

// A name that begins with ".".
inline bool isHidden(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

// The last component ("" for "/").
inline std::string_view lastComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/")
        return {};
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The containing folder ("/" for a top-level item and for "/" itself).
inline std::string parentPath(std::string_view path) {
    path = withoutTrailingSlashes(path);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

// The text after the last ".", empty when there is none.
inline std::string_view pathExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// The name without its last extension.
inline std::string_view withoutExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// The longest prefix of `text` of at most `limit` bytes that ends between two UTF-8
// characters (bytes that are not UTF-8 count as characters of their own).
inline std::string_view utf8Prefix(std::string_view text, size_t limit) {
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// RFC 2396 escaping, as file URIs and Trash info files want it: "/" and the unreserved
// characters stay, every other byte becomes %XX, so any bytes a name holds survive.
inline std::string percentEncoded(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    static constexpr std::string_view kept = "/-_.!~*'()";
    std::string result;
    for (unsigned char c : path) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || kept.find(static_cast<char>(c)) != kept.npos;
        if (keep) {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 15];
        }
    }
    return result;
}

// ASCII letters only: names and extensions compare the same whatever the user's locale.
inline std::string lowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
    return lower;
}

inline std::string uppercase(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; });
    return upper;
}

// A file's extension without its dot, lower-cased; empty for none (".profile" has none).
inline std::string lowerExtension(const std::filesystem::path& path) {
    const std::string ext = path.extension().native();
    return lowercase(std::string_view(ext).substr(ext.empty() ? 0 : 1));
}

}  // namespace qivo::path_text
