// iconutil -c icns <folder.iconset> -o <target>
//
// Packs the ten PNG files of an icon set into an ICNS file whose elements carry the PNG data
// unchanged. Exits 0 on success; otherwise prints one sentence on standard error, exits 1
// and leaves the target as it was.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

struct Element {
    const char* file;
    const char* type;
    std::uint32_t pixels;
};

// Icon set file → ICNS element type; the @2x files fill the retina slots.
constexpr std::array<Element, 10> elements{{
    {"icon_16x16.png", "icp4", 16},
    {"icon_16x16@2x.png", "ic11", 32},
    {"icon_32x32.png", "icp5", 32},
    {"icon_32x32@2x.png", "ic12", 64},
    {"icon_128x128.png", "ic07", 128},
    {"icon_128x128@2x.png", "ic13", 256},
    {"icon_256x256.png", "ic08", 256},
    {"icon_256x256@2x.png", "ic14", 512},
    {"icon_512x512.png", "ic09", 512},
    {"icon_512x512@2x.png", "ic10", 1024},
}};

struct Failure {
    std::string sentence;
};

std::string quoted(const std::string& path) {
    return "\u201C" + path + "\u201D";
}

std::uint32_t bigEndian(const std::vector<std::uint8_t>& bytes, size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::vector<std::uint8_t> readPng(const std::filesystem::path& path, std::uint32_t pixels) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure{"The icon set has no readable file " + quoted(path.filename().string()) +
                      "."};
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t end[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const bool png = bytes.size() >= 8 + 25 + sizeof end &&
                     std::memcmp(bytes.data(), signature, sizeof signature) == 0 &&
                     std::memcmp(bytes.data() + 12, "IHDR", 4) == 0 &&
                     std::memcmp(bytes.data() + bytes.size() - sizeof end, end, sizeof end) == 0;
    if (!png)
        throw Failure{"The icon set file " + quoted(path.string()) +
                      " is not a complete PNG image."};
    const std::uint32_t width = bigEndian(bytes, 16);
    const std::uint32_t height = bigEndian(bytes, 20);
    if (width != pixels || height != pixels) {
        throw Failure{"The icon set file " + quoted(path.string()) + " is " +
                      std::to_string(width) + " × " + std::to_string(height) +
                      " pixels; it must be " + std::to_string(pixels) + " × " +
                      std::to_string(pixels) + "."};
    }
    return bytes;
}

std::vector<std::uint8_t> icns(const std::filesystem::path& iconset) {
    std::vector<std::uint8_t> out{'i', 'c', 'n', 's', 0, 0, 0, 0};
    for (const auto& element : elements) {
        const auto png = readPng(iconset / element.file, element.pixels);
        out.insert(out.end(), element.type, element.type + 4);
        putBigEndian(out, static_cast<std::uint32_t>(png.size() + 8));
        out.insert(out.end(), png.begin(), png.end());
    }
    if (out.size() > UINT32_MAX)
        throw Failure{"The icon set is too large for an ICNS file."};
    std::vector<std::uint8_t> length;
    putBigEndian(length, static_cast<std::uint32_t>(out.size()));
    std::copy(length.begin(), length.end(), out.begin() + 4);
    return out;
}

// Writes beside the target and renames over it, so the target is whole or untouched.
void writeWhole(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes) {
    auto failure = [&](int err) {
        return Failure{"Could not write " + quoted(target.string()) + ": " + std::strerror(err) +
                       "."};
    };
    std::mt19937_64 random{std::random_device{}()};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        std::string name = ".";
        name += target.filename().string();
        name += ".";
        name += std::to_string(random());
        temporary = (target.parent_path() / name).string();
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || attempt == 16))
            throw failure(errno);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            close(fd);
            unlink(temporary.c_str());
            throw failure(err);
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int err = errno;
        unlink(temporary.c_str());
        throw failure(err);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string type, output, input;
    bool valid = true;
    for (size_t i = 0; i < args.size() && valid; ++i) {
        if ((args[i] == "-c" || args[i] == "-o") && i + 1 < args.size()) {
            std::string& value = args[i] == "-c" ? type : output;
            value = args[++i];
        } else if (!args[i].empty() && args[i][0] != '-' && input.empty()) {
            input = args[i];
        } else {
            valid = false;
        }
    }
    if (!valid || type != "icns" || input.empty() || output.empty()) {
        std::fputs("Usage: iconutil -c icns <folder.iconset> -o <file.icns>\n", stderr);
        return 1;
    }
    try {
        writeWhole(output, icns(input));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.sentence.c_str());
        return 1;
    }
    return 0;
}
