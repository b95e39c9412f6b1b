#pragma once

// A local audio or video file decoded for playing in the previews (opened by
// platform::media().openPlaybackDecoder, platform/media.h): its sound as interleaved
// 16-bit samples at the rate and channel count the caller plays at, its pictures as RGBA
// bitmaps no larger than the caller shows, each with the time it is due. The decoder is a plain
// object for one thread at a time; the previews run it on a worker and hand what it made to
// the main thread, so no thread ever waits for another's lock.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace qivo::platform {

// How sound is wanted; 0 channels: no sound at all (the file's sound stream is not decoded).
struct SoundSpec {
    int rate = 48000;
    int channels = 2;
};

// What comes out of the file next: sound or a picture, due `time` seconds after its start.
struct PlaybackChunk {
    enum class Kind { sound, picture };
    Kind kind = Kind::sound;
    double time = 0;
    std::vector<short> samples;  // sound: interleaved frames of SoundSpec::channels samples
    Bitmap picture;              // picture: upright, pixel aspect applied
};

class PlaybackDecoder {
public:
    virtual ~PlaybackDecoder() = default;

    // Seconds; 0 when the file does not say.
    virtual double duration() const = 0;
    // Whether sound (as wanted) and pictures come out of it.
    virtual bool hasSound() const = 0;
    virtual bool hasPicture() const = 0;
    // Decodes from `seconds` on: the next sound starts there, and the next picture is the one
    // shown there.
    virtual void seek(double seconds) = 0;
    // The next chunk, in the order the file holds them; nothing at its end. Throws a
    // PlatformError naming the file when it cannot be read on.
    virtual std::optional<PlaybackChunk> next() = 0;
};

}  // namespace qivo::platform
