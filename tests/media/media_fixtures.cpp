/*
 * Implements the media test helpers by running ffmpeg and ffprobe through platform::runProcess,
 * and writes WAV data by hand. ffmpeg and streamHashes report a failed run on the current test.
 * probe and entries turn output into a map and a set that tests compare directly.
 */
#include "tests/media/media_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/system.h"

namespace qivo::test {

void ffmpeg(const std::vector<std::string>& arguments) {
    // -nostdin keeps ffmpeg from reading the test's stdin, and -y lets it overwrite a target.
    std::vector<std::string> all{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    platform::ProcessResult result = platform::runProcess("ffmpeg", all);
    // This ASSERT only returns from the helper; the failure is still recorded on the current test,
    // which keeps running.
    ASSERT_EQ(result.status, 0) << result.err;
}

void writeTone(const std::filesystem::path& path, int sampleRate, int channels, double seconds) {
    // Frames are truncated, e.g. 44100 Hz for 0.5 s gives 22050.
    auto frames = static_cast<std::uint32_t>(sampleRate * seconds);
    std::uint32_t dataSize = frames * static_cast<std::uint32_t>(channels) * 2;
    std::string out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>(v >> 8));
    };
    out += "RIFF";
    // The RIFF size counts what follows its own field: 36 header bytes plus the data. For 1 s of
    // 44100 Hz stereo that is 36 + 176,400 = 176,436.
    u32(36 + dataSize);
    out += "WAVEfmt ";
    u32(16);
    // Format 1 is integer PCM; the byte rate and block align follow from 2 bytes per sample.
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(sampleRate));
    u32(static_cast<std::uint32_t>(sampleRate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out += "data";
    u32(dataSize);
    for (std::uint32_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        for (int c = 0; c < channels; ++c) {
            // Channel c plays 440 × (c+1) Hz at amplitude 8000, so channels differ. The cast to
            // uint16 keeps the two's-complement bits of negative samples.
            auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * (c + 1) * t));
            u16(static_cast<std::uint16_t>(sample));
        }
    }
    std::ofstream(path, std::ios::binary) << out;
}

Probe probe(const std::filesystem::path& path) {
    platform::ProcessResult result = platform::runProcess(
        "ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "flat", path.string()});
    Probe values;
    // A failed ffprobe gives an empty map, so every lookup yields an empty string.
    if (result.status != 0)
        return values;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        // The flat format quotes string values; the quotes are removed so tests compare bare text.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        values[line.substr(0, eq)] = value;
    }
    return values;
}

std::vector<std::string> streamHashes(const std::filesystem::path& path) {
    platform::ProcessResult result = platform::runProcess(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", path.string(), "-map",
                   "0", "-c", "copy", "-f", "streamhash", "-hash", "md5", "-"});
    // EXPECT rather than ASSERT, so a failed run still returns whatever lines were read.
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> hashes;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        hashes.push_back(line);
    return hashes;
}

std::set<std::string> entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    // Lists direct entries only; directory_iterator throws if the folder does not exist.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace qivo::test
