#pragma once

// Media fixtures made on the spot and read back with ffprobe.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qivo::test {

// Runs the ffmpeg command line quietly; fails the calling test when it does not succeed.
void ffmpeg(const std::vector<std::string>& arguments);

// Writes a 16-bit little-endian PCM WAV with a sine tone.
void writeTone(const std::filesystem::path& path, int sampleRate, int channels, double seconds);

// ffprobe's description of a file as flat keys: "format.format_name", "format.duration",
// "streams.stream.0.codec_name", "streams.stream.0.sample_rate", …
using Probe = std::map<std::string, std::string>;
Probe probe(const std::filesystem::path& path);

// An MD5 of every stream's packet data in the file, one line per stream ("0,v,MD5=…").
std::vector<std::string> streamHashes(const std::filesystem::path& path);

// Names of the entries in a folder.
std::set<std::string> entries(const std::filesystem::path& folder);

}  // namespace qivo::test
