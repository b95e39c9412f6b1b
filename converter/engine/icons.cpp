/*
 * Builds application icons from one decoded image. For ICO, six square PNGs are encoded in memory,
 * packed behind a little-endian header and directory, and written atomically. Otherwise ten square
 * PNGs are written into a private temporary iconset folder, and the icon tool turns that folder
 * into ICNS at the target. Both paths get each size from the pipeline's square canvas. The source
 * is decoded once, at most 1024 pixels on its longer side, which is the largest size either format
 * stores.
 */
#include "converter/engine/icons.h"

#include <array>
#include <cstdint>
#include <vector>

#include "converter/engine/image_pipeline.h"
#include "converter/engine/tool_runner.h"
#include "core/helpers.h"
#include "core/uuid.h"
#include "platform/file_write.h"
#include "platform/media.h"
#include "platform/tools.h"

namespace qivo::icons {
namespace {

// These are the sizes stored in the ICO, in directory order; the directory loop indexes this array
// by the position of each PNG, so both must keep the same order.
constexpr std::array<int, 6> icoSizes{16, 32, 48, 64, 128, 256};

struct IconsetFile {
    const char* name;
    int pixels;
};

constexpr std::array<IconsetFile, 10> iconsetFiles{{
    {"icon_16x16.png", 16},
    {"icon_16x16@2x.png", 32},
    {"icon_32x32.png", 32},
    {"icon_32x32@2x.png", 64},
    {"icon_128x128.png", 128},
    {"icon_128x128@2x.png", 256},
    {"icon_256x256.png", 256},
    {"icon_256x256@2x.png", 512},
    {"icon_512x512.png", 512},
    {"icon_512x512@2x.png", 1024},
}};

// Writes the low byte first, e.g. 0x0102 gives 0x02 then 0x01; bits above the lower sixteen are
// dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::vector<std::uint8_t> icoFile(const platform::Image& image) {
    std::vector<std::vector<std::uint8_t>> pngs;
    for (int size : icoSizes) {
        auto png = platform::media().encodeMemory(images::square(image, size), "public.png", 1.0);
        if (!png)
            throw issue("Icon encoding failed.");
        pngs.push_back(std::move(*png));
    }

    std::vector<std::uint8_t> file;
    put16(file, 0);  // reserved
    put16(file, 1);  // icon
    put16(file, static_cast<std::uint32_t>(pngs.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image, so the first PNG
    // sits at 6 + 16 × 6 = 102.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngs.size());
    for (size_t i = 0; i < pngs.size(); ++i) {
        // A width or height byte of 0 stands for 256, which does not fit in a byte.
        const auto side = static_cast<std::uint8_t>(icoSizes[i] == 256 ? 0 : icoSizes[i]);
        file.push_back(side);
        file.push_back(side);
        file.push_back(0);  // colour count
        file.push_back(0);  // reserved
        put16(file, 1);     // colour planes
        put16(file, 32);    // bits per pixel
        const auto length = static_cast<std::uint32_t>(pngs[i].size());
        put32(file, length);
        put32(file, offset);
        // Each next image starts where the previous one ends, matching the order in which the PNGs
        // are appended below.
        offset += length;
    }
    for (const auto& png : pngs)
        file.insert(file.end(), png.begin(), png.end());
    return file;
}

void icnsFile(const platform::Image& image, const std::filesystem::path& target) {
    // A random name per call keeps icon jobs that run at the same time out of each other's
    // folders.
    const std::filesystem::path folder = std::filesystem::path(fm().temporaryFolder()) /
                                         ("QIVO-Icon-" + Uuid::random().upperText() + ".iconset");
    // Private: the pictures are the user's, and the temporary folder may be shared.
    fm().createFolder(folder.string(), 0700, true);
    auto removeFolder = [&] {
        try {
            fm().removeAll(folder.string());
        } catch (const std::exception&) {
            // A leftover folder in the temporary folder is not worth failing the icon for.
        }
    };
    try {
        for (const auto& file : iconsetFiles) {
            images::write(images::square(image, file.pixels), folder / file.name, "png", 1.0);
        }
        run(platform::toolPath("iconutil"), {"-c", "icns", folder.string(), "-o", target.string()});
    } catch (...) {
        removeFolder();
        throw;
    }
    removeFolder();
}

}  // namespace

void write(const std::filesystem::path& input, const std::filesystem::path& target,
           const std::string& ext) {
    const platform::Image decoded = images::decode(input, 1024);
    if (ext == "ico") {
        platform::writeFileAtomically(target.string(), icoFile(decoded));
    } else {
        icnsFile(decoded, target);
    }
}

}  // namespace qivo::icons
