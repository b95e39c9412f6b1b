#pragma once

// The audio and video re-encoders of the media exporter and the audio tool: a decoder fed with
// one input stream's packets and an encoder whose packets go to one stream of the output.

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/linux/media_io.h"

namespace qivo::platform::ffmpeg {

struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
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

}  // namespace qivo::platform::ffmpeg
