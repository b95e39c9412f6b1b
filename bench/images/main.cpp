// The converter's image path as one command, for timing beside other tools:
//   qivo_bench_images photo <target.jpg>                  a synthetic 6000 × 4000 photo
//   qivo_bench_images convert <input> <target> <ext> <q>  image(input) then write(…)

#include <cmath>
#include <cstdio>
#include <exception>
#include <random>
#include <string>

#include "converter/engine/image_pipeline.h"
#include "platform/media.h"

namespace {

// Smooth light and colour over the frame, a few hard edges and sensor grain: something an
// encoder finds about as hard as a real photo, and the same on every run.
qivo::platform::Bitmap photo(int width, int height) {
    qivo::platform::Bitmap bitmap{width, height, {}};
    bitmap.rgba.resize(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(20261216);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    auto clamp = [](float v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    size_t i = 0;
    for (int y = 0; y < height; ++y) {
        const float fy = static_cast<float>(y) / height;
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x) / width;
            const float light =
                0.55f + 0.45f * std::sin(3.1f * fx + 1.7f * fy) * std::cos(2.3f * fy - 0.8f * fx);
            const bool edge = std::fmod(fx * 7.0f + fy * 3.0f, 1.0f) < 0.08f;
            const float r = (edge ? 40.0f : 200.0f * light) + 30.0f * fy;
            const float g = (edge ? 60.0f : 170.0f * light) + 40.0f * std::sin(9.0f * fx);
            const float b = (edge ? 90.0f : 120.0f + 100.0f * light * fx);
            bitmap.rgba[i++] = clamp(r + grain(random));
            bitmap.rgba[i++] = clamp(g + grain(random));
            bitmap.rgba[i++] = clamp(b + grain(random));
            bitmap.rgba[i++] = 255;
        }
    }
    return bitmap;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "photo" && argc == 3) {
            const auto image = qivo::platform::media().imageFromBitmap(photo(6000, 4000));
            qivo::images::write(image, argv[2], "jpg", 0.92);
            return 0;
        }
        if (command == "convert" && argc == 6) {
            const auto image = qivo::images::decode(argv[2]);
            qivo::images::write(image, argv[3], argv[4], std::stod(argv[5]));
            return 0;
        }
        std::fputs(
            "usage: qivo_bench_images photo <target.jpg> | convert <input> <target> "
            "<ext> <quality>\n",
            stderr);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
