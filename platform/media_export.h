#pragma once

// Re-wraps or re-encodes a media file into an MP4, QuickTime or M4A file. Streams the chosen
// container accepts are copied unchanged; others are re-encoded (video as H.264, audio as AAC).

#include <functional>
#include <stdexcept>
#include <string>

namespace qivo::platform {

// The exporter's refusal of an input, worded for the user as it stands:
// "This media cannot be exported by macOS." when the file cannot be opened as media or holds
// neither video nor audio, "This file cannot be exported to M4A on this Mac." (with the
// upper-case extension) when its streams cannot go into the chosen container.
class MediaRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Exports `input` to `target` as `ext` ("mp4", "mov" or "m4a"); "m4a" keeps only the audio.
// `cancelled` is asked between packets; when it answers true the export stops with a
// PlatformError (ECANCELED). Reading and writing failures throw a PlatformError with a whole
// sentence. The result is written under a temporary name in the target's folder and renamed
// to `target` only when complete, so a failed or cancelled export leaves nothing at `target`;
// an existing `target` is never replaced (EEXIST).
void exportMedia(const std::string& input, const std::string& target, const std::string& ext,
                 const std::function<bool()>& cancelled = {});

}  // namespace qivo::platform
