// iconutil -c icns <folder.iconset> -o <target>
//
// Packs the ten PNG files of an icon set into an ICNS file whose elements carry the PNG data
// unchanged. Exits 0 on success; otherwise prints one sentence on standard error, exits 1
// and leaves the target as it was.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_write.h"
#include "platform/input_file.h"
#include "platform/system.h"

namespace {

// One ICNS member: the icon set file, its four-letter element type and the width and height its
// PNG must have.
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

using namespace qivo::platform;

// Far more than the largest member, a 1024 × 1024 PNG, can honestly take.
constexpr std::uint64_t maxMemberBytes = std::uint64_t{64} << 20;

// Carries the one sentence that main prints on standard error.
struct Failure {
    std::string sentence;
};

// Reads four bytes starting at `at`, highest first; e.g. 00 00 02 00 gives 512. The caller makes
// sure the bytes exist.
std::uint32_t bigEndian(const std::vector<std::uint8_t>& bytes, size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

// Appends the value as four bytes, highest first.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Returns the member's bytes unchanged, after checking that it is a whole PNG of pixels × pixels.
// Any problem becomes a Failure that names the file.
std::vector<std::uint8_t> readPng(const std::filesystem::path& path, std::uint32_t pixels) {
    std::optional<InputFile> in;
    try {
        in.emplace(path.string());
    } catch (const PlatformError&) {
        throw Failure{"The icon set has no readable file " + quotedName(path.filename().string()) +
                      "."};
    }
    // Checked before anything is read: a member is never worth more memory than this.
    if (in->size() > maxMemberBytes) {
        throw Failure{"The icon set file " + quotedName(path.string()) +
                      " is too large for an icon."};
    }
    std::vector<std::uint8_t> bytes;
    try {
        // The size is at most 64 MiB here, so the cast to size_t keeps it whole.
        bytes = in->read(0, static_cast<std::size_t>(in->size()));
    } catch (const PlatformError& error) {
        throw Failure{error.what()};
    }
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t end[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    // A PNG must start with the signature, have IHDR as its first chunk type at byte 12, and end
    // with an empty IEND chunk. The minimum size is 8 bytes of signature, 25 of IHDR chunk and the
    // 12-byte end.
    const bool png = bytes.size() >= 8 + 25 + sizeof end &&
                     std::memcmp(bytes.data(), signature, sizeof signature) == 0 &&
                     std::memcmp(bytes.data() + 12, "IHDR", 4) == 0 &&
                     std::memcmp(bytes.data() + bytes.size() - sizeof end, end, sizeof end) == 0;
    if (!png)
        throw Failure{"The icon set file " + quotedName(path.string()) +
                      " is not a complete PNG image."};
    // IHDR's data starts at byte 16 with the width, followed by the height at byte 20.
    const std::uint32_t width = bigEndian(bytes, 16);
    const std::uint32_t height = bigEndian(bytes, 20);
    // E.g. a 16 × 16 file in a 32-pixel slot gives "is 16 × 16 pixels; it must be 32 × 32."
    if (width != pixels || height != pixels) {
        throw Failure{"The icon set file " + quotedName(path.string()) + " is " +
                      std::to_string(width) + " × " + std::to_string(height) +
                      " pixels; it must be " + std::to_string(pixels) + " × " +
                      std::to_string(pixels) + "."};
    }
    return bytes;
}

// Builds the file in memory: the magic and a four-byte total length, then, for each of the ten
// elements in table order, its type, its length and its PNG bytes. The first failing member throws
// before anything is written.
std::vector<std::uint8_t> icns(const std::filesystem::path& iconset) {
    // The four length bytes stay zero until the total is known.
    std::vector<std::uint8_t> out{'i', 'c', 'n', 's', 0, 0, 0, 0};
    for (const auto& element : elements) {
        const auto png = readPng(iconset / element.file, element.pixels);
        out.insert(out.end(), element.type, element.type + 4);
        // The length counts the 8-byte element header; a 1000-byte PNG gives 1008.
        putBigEndian(out, static_cast<std::uint32_t>(png.size() + 8));
        out.insert(out.end(), png.begin(), png.end());
    }
    // The total must fit the 32-bit length field.
    if (out.size() > UINT32_MAX)
        throw Failure{"The icon set is too large for an ICNS file."};
    std::vector<std::uint8_t> length;
    putBigEndian(length, static_cast<std::uint32_t>(out.size()));
    // Overwrites the zero placeholder at bytes 4 to 7.
    std::copy(length.begin(), length.end(), out.begin() + 4);
    return out;
}

}  // namespace

// Takes -c and -o, each with a value, and one bare argument as the icon set, in any order. A
// second bare argument, or a flag with no value, makes the command line invalid.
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
    // All three are required and the type must be icns, so "-c iconset" is refused.
    if (!valid || type != "icns" || input.empty() || output.empty()) {
        std::fputs("Usage: iconutil -c icns <folder.iconset> -o <file.icns>\n", stderr);
        return 1;
    }
    // The icon is built first, so a broken set throws before writeFileAtomically is called.
    try {
        // The target is the whole icon or as it was.
        writeFileAtomically(output, icns(input));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.sentence.c_str());
        return 1;
    } catch (const PlatformError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
