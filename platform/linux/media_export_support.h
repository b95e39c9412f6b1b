#pragma once

// FFmpeg plumbing shared by the media exporter and the audio tool: owned contexts, inputs read
// only through their own descriptor, outputs that appear at their target only when complete,
// and the audio and video re-encoders.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/system.h"

namespace qivo::platform::media {

// FFmpeg's text for an AVERROR code, without a final full stop.
std::string describe(int averror);

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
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

// A media file opened through its own descriptor. FFmpeg never opens another file or address
// on its behalf (playlists, references to external tracks), so a file cannot make us read
// elsewhere on the machine or reach the network.
class MediaInput {
public:
    explicit MediaInput(const std::string& path);  // throws InputError
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    AVFormatContext* get() const { return m_context; }
    const std::string& path() const { return m_path; }
    // The file's start time in AV_TIME_BASE units (0 when unknown); outputs start at zero.
    std::int64_t startTime() const;
    // Offset to subtract from the timestamps of `stream`, in its time base.
    std::int64_t offsetFor(const AVStream* stream) const;

private:
    std::string m_path;
    UniqueFd m_fd;
    int m_descriptor = -1;  // what the IO callbacks read
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_context = nullptr;
};

// An output muxed into a temporary file beside `target`. commit() finishes it and renames it
// to `target`, never replacing an existing file; without commit the temporary file is removed.
class MediaOutput {
public:
    MediaOutput(const std::string& target, const char* muxer);
    ~MediaOutput();
    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    AVFormatContext* get() const { return m_context; }
    const std::string& target() const { return m_target; }
    AVStream* addStream();
    void writeHeader();
    // Writes a packet whose timestamps are in `from`; the packet is consumed.
    void write(AVPacket* packet, AVStream* stream, AVRational from);
    void commit();

    [[noreturn]] void failWriting(int averror) const;

private:
    std::string m_target;
    std::string m_temporary;
    UniqueFd m_fd;
    int m_descriptor = -1;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_context = nullptr;
    bool m_committed = false;
};

// A decoder fed with one input stream's packets and an encoder whose packets go to one stream
// of the output.
class Transcoder {
public:
    virtual ~Transcoder() = default;
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    AVStream* outputStream() const { return m_out; }
    // Feeds one packet of the input stream.
    void send(const AVPacket* packet);
    // Flushes the decoder, whatever sits between it and the encoder, and the encoder.
    void finish();

protected:
    Transcoder(const MediaInput& input, AVStream* stream, MediaOutput& output);
    // Takes every frame the decoder has ready on to the encoder.
    virtual void receiveFrames() = 0;
    // Hands on what is held back between decoder and encoder at the end.
    virtual void drain() {}
    // Adds the output stream described by the opened encoder.
    void addOutputStream();
    void encode(AVFrame* frame);

    AVStream* m_in;
    MediaOutput& m_output;
    AVStream* m_out = nullptr;
    std::int64_t m_offset;  // subtracted from input timestamps, in the input's time base
    CodecContext m_decoder;
    CodecContext m_encoder;
    Frame m_frame;
    Packet m_packet;
};

// Re-encodes one audio stream with `codec` (PCM or AAC), keeping the sample rate and channel
// layout where the encoder allows them and converting the samples otherwise.
class AudioTranscoder : public Transcoder {
public:
    AudioTranscoder(const MediaInput& input, AVStream* stream, MediaOutput& output, AVCodecID codec,
                    std::int64_t bitRate);
    ~AudioTranscoder() override;

private:
    void receiveFrames() override;
    void drain() override;
    void convert(const AVFrame* frame);
    void encodeFromFifo(bool all);

    std::unique_ptr<SwrContext, SwrFree> m_resampler;
    std::unique_ptr<AVAudioFifo, FifoFree> m_fifo;
    int m_frameSize = 0;
    std::int64_t m_nextPts = AV_NOPTS_VALUE;
    // What the resampler was set up for; a change mid-stream rebuilds it.
    int m_sourceFormat = -1;
    int m_sourceRate = 0;
    AVChannelLayout m_sourceLayout{};
};

// Re-encodes one video stream as H.264 (libx264, CRF 18, 4:2:0), keeping frame size (rounded
// down to even), timing, aspect ratio and colour description.
class VideoTranscoder : public Transcoder {
public:
    VideoTranscoder(const MediaInput& input, AVStream* stream, MediaOutput& output);

private:
    void receiveFrames() override;

    std::unique_ptr<SwsContext, SwsFree> m_scaler;
    Frame m_scaled;
    std::int64_t m_lastPts = AV_NOPTS_VALUE;
    std::int64_t m_frameTicks = 1;
};

}  // namespace qivo::platform::media
