// What the bytes of a PDF or a JPEG tell without any library: the export size of a page,
// whether a PDF can be opened without a rebuild, whether a JPEG can go into a PDF as it is.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/pdf.h"
#include "platform/system.h"

namespace qivo::platform {

std::optional<PixelSize> pdfRenderSize(double width, double height, int rotation) {
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0)
        return std::nullopt;
    if (((rotation % 180) + 180) % 180 == 90)
        std::swap(width, height);
    const double longer = std::max(width, height);
    const double scale = longer > 0 ? std::min(8000.0 / longer, 2.0) : 2.0;
    auto pixels = [scale](double points) {
        const double value = std::trunc(points * scale);
        return value < 1 ? 1 : static_cast<int>(value);
    };
    return PixelSize{pixels(width), pixels(height)};
}

namespace {

// Files up to this size are opened even when their end is damaged: rebuilding them by a scan
// takes a few seconds at most.
constexpr std::uint64_t largestRebuiltPdf = std::uint64_t{64} << 20;

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

bool isSpace(std::uint8_t c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}

// "xref" (a table) or "<number> <number> obj" (a cross-reference stream) at the start of
// `bytes`, after white space.
bool startsCrossReference(const std::vector<std::uint8_t>& bytes) {
    size_t i = 0;
    while (i < bytes.size() && isSpace(bytes[i]))
        ++i;
    if (bytes.size() - i >= 4 && std::memcmp(bytes.data() + i, "xref", 4) == 0)
        return true;
    for (int number = 0; number < 2; ++number) {
        const size_t start = i;
        while (i < bytes.size() && isDigit(bytes[i]))
            ++i;
        if (i == start || i == bytes.size() || bytes[i] != ' ')
            return false;
        while (i < bytes.size() && bytes[i] == ' ')
            ++i;
    }
    return bytes.size() - i >= 3 && std::memcmp(bytes.data() + i, "obj", 3) == 0;
}

}  // namespace

bool pdfOpensQuickly(const InputFile& file) {
    const std::uint64_t size = file.size();
    if (size <= largestRebuiltPdf)
        return true;
    try {
        const std::uint64_t tailStart = size - 1024;
        const auto tail = file.read(tailStart, 1024);
        const std::string text(tail.begin(), tail.end());
        const size_t keyword = text.rfind("startxref");
        if (keyword == std::string::npos)
            return false;
        size_t i = keyword + 9;
        while (i < text.size() && isSpace(static_cast<std::uint8_t>(text[i])))
            ++i;
        std::uint64_t offset = 0;
        const size_t digits = i;
        while (i < text.size() && isDigit(static_cast<std::uint8_t>(text[i])) && i - digits < 19)
            offset = offset * 10 + static_cast<std::uint64_t>(text[i++] - '0');
        if (i == digits || offset >= size)
            return false;
        return startsCrossReference(file.read(offset, 64));
    } catch (const PlatformError&) {
        return false;
    }
}

namespace {

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The orientation tag of an Exif segment (the bytes after the segment's length), or 1.
int exifOrientation(const std::uint8_t* data, size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const std::uint8_t* tiff = data + 6;
    const size_t length = size - 6;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    auto u16 = [&](size_t at) -> unsigned {
        return big ? (tiff[at] << 8) | tiff[at + 1] : tiff[at] | (tiff[at + 1] << 8);
    };
    auto u32 = [&](size_t at) -> size_t {
        return big ? (size_t{tiff[at]} << 24) | (tiff[at + 1] << 16) | (tiff[at + 2] << 8) |
                         tiff[at + 3]
                   : tiff[at] | (tiff[at + 1] << 8) | (tiff[at + 2] << 16) |
                         (size_t{tiff[at + 3]} << 24);
    };
    if (u16(2) != 42)
        return 1;
    const size_t ifd = u32(4);
    if (ifd + 2 > length)
        return 1;
    const unsigned count = u16(ifd);
    for (unsigned i = 0; i < count && ifd + 2 + (i + 1) * 12 <= length; ++i) {
        const size_t entry = ifd + 2 + i * 12;
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3)
            return static_cast<int>(u16(entry + 8));
    }
    return 1;
}

}  // namespace

std::optional<JpegInfo> embeddableJpeg(const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t* p = bytes.data();
    const size_t size = bytes.size();
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return std::nullopt;
    size_t i = 2;
    int orientation = 1;
    bool exifSeen = false;
    while (i + 4 <= size) {
        if (p[i] != 0xFF)
            return std::nullopt;
        std::uint8_t marker = p[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)  // end of image or start of scan before a frame
            return std::nullopt;
        const size_t length = be16(p + i + 2);
        if (length < 2 || i + 2 + length > size)
            return std::nullopt;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            // Baseline, extended and progressive Huffman frames only: lossless, hierarchical
            // and arithmetic-coded JPEGs are not shown by every PDF reader.
            if (marker > 0xC2 || length < 8)
                return std::nullopt;
            const std::uint8_t* frame = p + i + 4;
            const int precision = frame[0];
            const int height = be16(frame + 1);
            const int width = be16(frame + 3);
            const int components = frame[5];
            // PDF readers ignore Exif: a JPEG meant to be shown turned would come out unturned.
            if (precision != 8 || width == 0 || height == 0 ||
                (components != 1 && components != 3) || orientation != 1)
                return std::nullopt;
            return JpegInfo{width, height};
        }
        if (marker == 0xE1 && !exifSeen) {  // readers go by the first Exif segment
            exifSeen = std::memcmp(p + i + 4, "Exif", std::min<size_t>(4, length - 2)) == 0;
            orientation = exifOrientation(p + i + 4, length - 2);
        }
        i += 2 + length;
    }
    return std::nullopt;
}

}  // namespace qivo::platform
