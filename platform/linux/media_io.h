#pragma once

// FFmpeg plumbing shared by the media exporter and the audio tool: owned contexts, inputs read
// only through their own descriptor by demuxers for local files, and outputs that appear at
// their target only when complete.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/file_write.h"
#include "platform/input_file.h"

namespace qivo::platform::ffmpeg {

// FFmpeg's text for an AVERROR code, without a final full stop.
std::string describe(int averror);
// Throws a PlatformError "<what>: <FFmpeg's reason>."
[[noreturn]] void failCodec(const std::string& what, int averror);

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

Frame makeFrame();
Packet makePacket();

// The input could not be opened as media; what() is FFmpeg's reason, e.g. "Invalid data found
// when processing input".
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The work was stopped by its `cancelled` answer.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("The conversion was cancelled.") {}
};

// A media file read through its own descriptor, by demuxers for local audio and video files
// only: manifests, playlists, session descriptions, network streams and image sequences are
// refused before anything of them is read, no protocol may be opened and every nested open is
// refused, so a file can make us neither read elsewhere on the machine nor reach the network.
// `cancelled` is asked on every read, also inside a demuxer's own loops, so a stop request ends
// a read that crawls through a huge file.
class MediaInput {
public:
    // Throws InputError, or Cancelled.
    explicit MediaInput(const InputFile& file, std::function<bool()> cancelled = {});
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    AVFormatContext* get() const { return m_context; }
    const std::string& path() const { return m_file.path(); }
    int descriptor() const;
    // The next packet, false at the end. Throws PlatformError naming the file, or Cancelled.
    bool read(AVPacket* packet);
    // The file's start time in AV_TIME_BASE units (0 when unknown); outputs start at zero.
    std::int64_t startTime() const;
    // Offset to subtract from the timestamps of `stream`, in its time base.
    std::int64_t offsetFor(const AVStream* stream) const;

    bool cancelled() const { return m_cancelled && m_cancelled(); }

private:
    InputFile m_file;
    std::function<bool()> m_cancelled;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_context = nullptr;
};

// Whether a stream holds sound that can be decoded: a known codec, a sample rate and channels.
bool isSound(const AVStream* stream);

// An output muxed into a PendingFile beside `target`. commit() finishes it and moves it to
// `target`, never replacing an existing file; without commit nothing is left.
class MediaOutput {
public:
    MediaOutput(const std::string& target, const char* muxer);
    ~MediaOutput();
    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    AVFormatContext* get() const { return m_context; }
    const std::string& target() const { return m_file.target(); }
    AVStream* addStream();
    void writeHeader();
    // Writes a packet whose timestamps are in `from`; the packet is consumed.
    void write(AVPacket* packet, AVStream* stream, AVRational from);
    // Throws EmptyOutput when no packet was written: a file with nothing inside is no result.
    void commit();

    [[noreturn]] void failWriting(int averror) const;

private:
    PendingFile m_file;
    int m_descriptor = -1;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_context = nullptr;
    std::int64_t m_packets = 0;
};

class EmptyOutput : public std::runtime_error {
public:
    EmptyOutput() : std::runtime_error("Nothing could be written.") {}
};

}  // namespace qivo::platform::ffmpeg
