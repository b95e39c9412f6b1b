/*
 * Finds the largest picture inside an ICO or ICNS file and returns it as bytes an image loader can
 * read on their own. For an ICO, the directory is walked and each entry's own PNG or bitmap header
 * is read for its size. An ICNS file is walked record by record, and only PNG records count.
 * Entries are compared by pixels, then by bits per pixel, and the first of equals is kept. A PNG
 * entry is copied out as it is stored, while a bitmap entry is wrapped by icoOfOne in an ICO with
 * that one entry.
 */
#include "platform/linux/icon_entries.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qivo::platform {

namespace {

// Enough for every entry a real icon file carries (sizes times colour depths).
constexpr std::size_t maxEntries = 256;

constexpr std::array<std::uint8_t, 8> pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 4> icoMagic{0, 0, 1, 0};
constexpr std::array<std::uint8_t, 4> icnsMagic{'i', 'c', 'n', 's'};

using Bytes = std::vector<std::uint8_t>;

// The little- and big-endian readers do no bounds checks: each caller has already made sure the
// bytes from at through at + 3 (or at + 1) exist.
std::uint32_t little32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::uint16_t little16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t big32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

template <std::size_t N>
bool startsWith(const Bytes& b, std::size_t at, const std::array<std::uint8_t, N>& what) {
    // Bounds are checked first, so a short head or file gives false rather than reading past its
    // end.
    return at + N <= b.size() && std::equal(what.begin(), what.end(), b.begin() + at);
}

// One candidate entry: where its bytes lie in the file, its pixel count and bits per pixel taken
// from its own header, and whether it is a PNG.
struct Entry {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::uint64_t pixels = 0;
    int bits = 0;
    bool png = false;
    // The ICO directory entry, for an entry written out on its own.
    std::size_t directory = 0;
};

// A PNG's size is in its header chunk, right after the signature.
std::optional<Entry> pngEntry(const Bytes& file, std::size_t offset, std::size_t length) {
    // 24 bytes reach the end of the header chunk's height field; width and height are read at 16
    // and 20 past the entry's start. PNG entries count as 32 bits, so a 256 × 256 entry scores
    // 65536 pixels.
    if (length < 24 || !startsWith(file, offset, pngSignature))
        return std::nullopt;
    const std::uint64_t width = big32(file, offset + 16);
    const std::uint64_t height = big32(file, offset + 20);
    if (width == 0 || height == 0)
        return std::nullopt;
    return Entry{offset, length, width * height, 32, true, 0};
}

// An ICO's bitmap entry: a bitmap header whose height counts the colour rows and the mask rows.
std::optional<Entry> bitmapEntry(const Bytes& file, std::size_t offset, std::size_t length) {
    // The first field is the header's own size. A value of 40 or more means the width, height and
    // bit count sit at 4, 8 and 14.
    if (length < 40 || little32(file, offset) < 40)
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(little32(file, offset + 4));
    const auto height = static_cast<std::int32_t>(little32(file, offset + 8));
    // Halved because the height covers both the colour rows and the mask rows: a stored height of
    // 64 for a 32-wide icon gives 32 rows, or 1024 pixels. The absolute value also accepts a
    // negative, top-down height.
    const std::int64_t rows = std::abs(static_cast<std::int64_t>(height)) / 2;
    if (width <= 0 || rows <= 0)
        return std::nullopt;
    return Entry{offset,
                 length,
                 static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows),
                 little16(file, offset + 14),
                 false,
                 0};
}

bool larger(const Entry& a, const Entry& b) {
    // Strictly larger, so among equals the entry seen first stays best.
    return a.pixels > b.pixels || (a.pixels == b.pixels && a.bits > b.bits);
}

std::optional<Entry> largestIco(const Bytes& file) {
    // The type field must be 1 (an icon). The count follows it, then one 16-byte directory entry
    // per picture starting at byte 6.
    if (file.size() < 6 || little16(file, 2) != 1)
        return std::nullopt;
    const std::size_t count = little16(file, 4);
    if (count == 0 || count > maxEntries || 6 + 16 * count > file.size())
        return std::nullopt;
    std::optional<Entry> best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t directory = 6 + 16 * i;
        const std::size_t length = little32(file, directory + 8);
        const std::size_t offset = little32(file, directory + 12);
        // Written as a subtraction so that offset + length cannot overflow. An entry that reaches
        // outside the file is skipped rather than failing the whole file.
        if (offset > file.size() || length > file.size() - offset)
            continue;
        std::optional<Entry> entry = pngEntry(file, offset, length);
        if (!entry)
            entry = bitmapEntry(file, offset, length);
        if (!entry)
            continue;
        entry->directory = directory;
        if (!best || larger(*entry, *best))
            best = entry;
    }
    return best;
}

// ICNS: the magic, the file length, then entries of type, length (header included) and data.
std::optional<Entry> largestIcns(const Bytes& file) {
    std::optional<Entry> best;
    std::size_t position = 8;
    // Records start after the 8-byte file header. The walk stops after maxEntries records, or when
    // no full record header is left.
    for (std::size_t seen = 0; position + 8 <= file.size() && seen < maxEntries; ++seen) {
        const std::size_t length = big32(file, position + 4);
        // A length under 8 would not move position forward, and a length past the end cannot be
        // read, so either one ends the walk with whatever was already found.
        if (length < 8 || length > file.size() - position)
            break;
        const std::optional<Entry> entry = pngEntry(file, position + 8, length - 8);
        if (entry && (!best || larger(*entry, *best)))
            best = entry;
        position += length;
    }
    return best;
}

// The bitmap entry as an ICO file with that one entry: its directory entry as stored, with the
// data right after it.
Bytes icoOfOne(const Bytes& file, const Entry& entry) {
    // A six-byte header: reserved, type 1, one entry.
    Bytes out{0, 0, 1, 0, 1, 0};
    // The first 8 bytes of the stored directory entry are kept as they are; its length and offset
    // are rewritten below.
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(entry.directory),
               file.begin() + static_cast<std::ptrdiff_t>(entry.directory + 8));
    const auto put32 = [&out](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    put32(static_cast<std::uint32_t>(entry.length));
    // The data starts at 22: after the 6-byte header and the one 16-byte directory entry.
    put32(22);
    const auto data = file.begin() + static_cast<std::ptrdiff_t>(entry.offset);
    out.insert(out.end(), data, data + static_cast<std::ptrdiff_t>(entry.length));
    return out;
}

}  // namespace

bool looksLikeIconFile(const Bytes& head) {
    return startsWith(head, 0, icoMagic) || startsWith(head, 0, icnsMagic);
}

std::optional<Bytes> largestIconEntry(const Bytes& file) {
    const bool ico = startsWith(file, 0, icoMagic);
    if (!ico && !startsWith(file, 0, icnsMagic))
        return std::nullopt;
    const std::optional<Entry> best = ico ? largestIco(file) : largestIcns(file);
    if (!best)
        return std::nullopt;
    // largestIcns only keeps pngEntry results, so only an ICO bitmap entry reaches icoOfOne.
    if (!best->png)
        return icoOfOne(file, *best);
    const auto data = file.begin() + static_cast<std::ptrdiff_t>(best->offset);
    return Bytes(data, data + static_cast<std::ptrdiff_t>(best->length));
}

}  // namespace qivo::platform
