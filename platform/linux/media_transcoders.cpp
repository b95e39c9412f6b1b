/*
 * Re-encodes one input stream into one output stream by chaining a decoder, a conversion step and
 * an encoder. The base Transcoder's constructor opens the decoder. Each subclass constructor then
 * opens its encoder and only afterwards calls addOutputStream, which copies the encoder's
 * parameters into the new stream. send pushes a packet through the decoder and then receiveFrames,
 * which each subclass defines. Audio passes through a resampler into a FIFO and is cut into
 * encoder-sized frames whose timestamps count samples. Video gets strictly increasing timestamps
 * and, when needed, is scaled to even-sized 4:2:0 before libx264; finish flushes decoder,
 * held-back data and encoder in that order.
 */
#include "platform/linux/media_transcoders.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>

namespace qivo::platform::ffmpeg {
namespace {

// Samples per frame handed to encoders that take any frame size (PCM).
constexpr int pcmFrameSize = 4096;

bool sameLayout(const AVChannelLayout& a, const AVChannelLayout& b) {
    return av_channel_layout_compare(&a, &b) == 0;
}

// The input's layout, with an unspecified channel order made the default for its count.
AVChannelLayout layoutOf(const AVChannelLayout& layout) {
    // Zero-initialised so the default or copy call writes into an empty layout. With no usable
    // channel count the default is stereo. The caller owns the result and must uninit it.
    AVChannelLayout result{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0) {
        av_channel_layout_default(&result, layout.nb_channels > 0 ? layout.nb_channels : 2);
    } else {
        av_channel_layout_copy(&result, &layout);
    }
    return result;
}

// The encoder's rate closest to `rate`, preferring the next higher one so nothing is lost.
int chooseRate(const AVCodec* codec, int rate) {
    // An encoder that lists no rates takes any rate, so the source rate is kept.
    if (!codec->supported_samplerates)
        return rate;
    int above = 0;
    int below = 0;
    // The list ends with a zero entry. With {44100, 48000}, a rate of 32000 gives above=44100. A
    // rate of 96000 finds nothing above and gives below=48000.
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == rate)
            return rate;
        if (*r > rate && (above == 0 || *r < above))
            above = *r;
        if (*r<rate&& * r> below)
            below = *r;
    }
    return above ? above : below;
}

// Hands ownership of a layout to *result. That is the source layout if the encoder lists none or
// lists it, otherwise the first listed layout with the same channel count, otherwise stereo. On
// the first two paths `wanted` itself is moved into *result, so it is not uninitialised there.
void chooseLayout(const AVCodec* codec, const AVChannelLayout& source, AVChannelLayout* result) {
    AVChannelLayout wanted = layoutOf(source);
    if (!codec->ch_layouts) {
        *result = wanted;
        return;
    }
    const AVChannelLayout* sameCount = nullptr;
    // The encoder's list ends with an entry of zero channels.
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
        if (sameLayout(*l, wanted)) {
            *result = wanted;
            return;
        }
        if (!sameCount && l->nb_channels == wanted.nb_channels)
            sameCount = l;
    }
    // Only on this path does `wanted` stay unused, so it is freed here.
    av_channel_layout_uninit(&wanted);
    if (sameCount) {
        av_channel_layout_copy(result, sameCount);
    } else {
        // More channels than the encoder takes: mix down to stereo.
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(result, &stereo);
    }
}

CodecContext openDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        throw PlatformError(ENOTSUP, "There is no decoder for the codec " +
                                         quotedName(avcodec_get_name(stream->codecpar->codec_id)) +
                                         ".");
    }
    CodecContext decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw std::bad_alloc();
    int ret = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (ret < 0)
        failCodec("Could not set up the decoder", ret);
    // Tells the decoder which time base the packet timestamps are in, so frame timestamps come out
    // in the stream's time base.
    decoder->pkt_timebase = stream->time_base;
    // Zero lets libavcodec choose the thread count itself.
    decoder->thread_count = 0;
    ret = avcodec_open2(decoder.get(), codec, nullptr);
    if (ret < 0) {
        failCodec("Could not open the decoder for " + quotedName(codec->name), ret);
    }
    return decoder;
}

// Sends a packet (or the end, for nullptr) to a decoder; damaged packets are skipped, as
// players do.
void sendToDecoder(AVCodecContext* decoder, const AVPacket* packet) {
    // AVERROR_EOF, which comes from sending after the end has already been sent, is ignored along
    // with damaged data.
    int ret = avcodec_send_packet(decoder, packet);
    if (ret < 0 && ret != AVERROR_INVALIDDATA && ret != AVERROR_EOF)
        failCodec("Could not decode the media", ret);
}

// Takes the next decoded frame: true when one came, false when the decoder needs more input.
bool nextFrame(AVCodecContext* decoder, AVFrame* frame) {
    // The loop retries after AVERROR_INVALIDDATA, so a frame that fails to decode is dropped and
    // the next one is tried.
    for (;;) {
        int ret = avcodec_receive_frame(decoder, frame);
        if (ret >= 0)
            return true;
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return false;
        if (ret != AVERROR_INVALIDDATA)
            failCodec("Could not decode the media", ret);
    }
}

// Writes every packet the encoder has ready.
void drainEncoder(AVCodecContext* encoder, AVPacket* packet, MediaOutput& output,
                  AVStream* stream) {
    for (;;) {
        int ret = avcodec_receive_packet(encoder, packet);
        // EAGAIN means the encoder needs more frames; EOF means a flush has fully finished.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            failCodec("Could not encode the media", ret);
        output.write(packet, stream, encoder->time_base);
    }
}

void sendToEncoder(AVCodecContext* encoder, AVFrame* frame, AVPacket* packet, MediaOutput& output,
                   AVStream* stream) {
    // A null frame starts the encoder's flush. The drain that follows writes whatever the encoder
    // released.
    int ret = avcodec_send_frame(encoder, frame);
    if (ret < 0 && ret != AVERROR_EOF)
        failCodec("Could not encode the media", ret);
    drainEncoder(encoder, packet, output, stream);
}

}  // namespace

// --- Transcoder

Transcoder::Transcoder(const MediaInput& input, AVStream* stream, MediaOutput& output)
    : m_in(stream),
      m_output(output),
      m_offset(input.offsetFor(stream)),
      m_decoder(openDecoder(stream)),
      m_frame(makeFrame()),
      m_packet(makePacket()) {}

// Must run after avcodec_open2, because opening the encoder fills in parameters such as extradata
// that the stream needs.
void Transcoder::addOutputStream() {
    m_out = m_output.addStream();
    int ret = avcodec_parameters_from_context(m_out->codecpar, m_encoder.get());
    if (ret < 0)
        failCodec("Could not set up the output stream", ret);
    m_out->time_base = m_encoder->time_base;
}

void Transcoder::send(const AVPacket* packet) {
    sendToDecoder(m_decoder.get(), packet);
    receiveFrames();
}

// The order matters: remaining decoded frames first, then what the subclass holds back, and only
// then the encoder flush. Once flushed, the encoder accepts no more frames, so anything sent later
// would be lost.
void Transcoder::finish() {
    sendToDecoder(m_decoder.get(), nullptr);
    receiveFrames();
    drain();
    encode(nullptr);
}

void Transcoder::encode(AVFrame* frame) {
    sendToEncoder(m_encoder.get(), frame, m_packet.get(), m_output, m_out);
}

// --- AudioTranscoder

AudioTranscoder::AudioTranscoder(const MediaInput& input, AVStream* stream, MediaOutput& output,
                                 AVCodecID codecId, std::int64_t bitRate)
    : Transcoder(input, stream, output) {
    const AVCodec* codec = avcodec_find_encoder(codecId);
    if (!codec) {
        throw PlatformError(
            ENOTSUP, "There is no encoder for " + quotedName(avcodec_get_name(codecId)) + ".");
    }
    m_encoder.reset(avcodec_alloc_context3(codec));
    if (!m_encoder)
        throw std::bad_alloc();
    // Takes the first sample format the encoder lists, or the decoder's format if it lists none.
    m_encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : m_decoder->sample_fmt;
    m_encoder->sample_rate = chooseRate(codec, m_decoder->sample_rate);
    chooseLayout(codec, m_decoder->ch_layout, &m_encoder->ch_layout);
    if (bitRate > 0)
        m_encoder->bit_rate = bitRate;
    // A time base of one over the sample rate makes timestamps count samples. encodeFromFifo
    // relies on this when it advances m_nextPts by nb_samples.
    m_encoder->time_base = AVRational{1, m_encoder->sample_rate};
    if (output.get()->oformat->flags & AVFMT_GLOBALHEADER)
        m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(m_encoder.get(), codec, nullptr);
    if (ret < 0)
        failCodec("Could not open the encoder " + quotedName(codec->name), ret);
    // Encoders that take any frame size, or that report none, get 4096 samples per frame. A
    // fixed-size encoder gets its own size, such as 1024 for AAC.
    m_frameSize =
        (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || m_encoder->frame_size <= 0
            ? pcmFrameSize
            : m_encoder->frame_size;

    addOutputStream();
    // Starts with room for four frames. av_audio_fifo_write grows the FIFO as needed, so a short
    // write means growing failed.
    m_fifo.reset(av_audio_fifo_alloc(m_encoder->sample_fmt, m_encoder->ch_layout.nb_channels,
                                     m_frameSize * 4));
    if (!m_fifo)
        throw std::bad_alloc();
}

AudioTranscoder::~AudioTranscoder() {
    // m_sourceLayout holds a copy made in convert and must be released here.
    av_channel_layout_uninit(&m_sourceLayout);
}

// encodeFromFifo(false) sends only whole frames and leaves the remainder for later frames or for
// drain.
void AudioTranscoder::receiveFrames() {
    while (nextFrame(m_decoder.get(), m_frame.get())) {
        convert(m_frame.get());
        av_frame_unref(m_frame.get());
        encodeFromFifo(false);
    }
}

// Resamples `frame` into the FIFO; nullptr drains what the resampler still holds.
void AudioTranscoder::convert(const AVFrame* frame) {
    // At the end with no resampler, no frame was ever converted, so there is nothing to flush.
    if (!frame && !m_resampler)
        return;
    // An empty layout for the end case, so the uninit below is harmless.
    AVChannelLayout layout = frame ? layoutOf(frame->ch_layout) : AVChannelLayout{};
    if (frame && (!m_resampler || frame->format != m_sourceFormat ||
                  frame->sample_rate != m_sourceRate || !sameLayout(layout, m_sourceLayout))) {
        SwrContext* swr = nullptr;
        int ret = swr_alloc_set_opts2(
            &swr, &m_encoder->ch_layout, m_encoder->sample_fmt, m_encoder->sample_rate, &layout,
            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        // Taking ownership before checking ret frees a context that failed to initialise.
        m_resampler.reset(swr);
        if (ret >= 0)
            ret = swr_init(swr);
        if (ret < 0) {
            av_channel_layout_uninit(&layout);
            failCodec("Could not convert the audio samples", ret);
        }
        m_sourceFormat = frame->format;
        m_sourceRate = frame->sample_rate;
        av_channel_layout_uninit(&m_sourceLayout);
        av_channel_layout_copy(&m_sourceLayout, &layout);
    }
    av_channel_layout_uninit(&layout);

    // The first frame fixes the start: its timestamp minus the offset, rescaled to samples and
    // clamped at zero. For example, pts 90000 in 1/90000 at 48000 Hz gives 48000. A null frame
    // here implies a resampler, which only a frame creates, so m_nextPts is already set and frame
    // is not read.
    if (m_nextPts == AV_NOPTS_VALUE) {
        std::int64_t pts = frame->best_effort_timestamp;
        m_nextPts = pts == AV_NOPTS_VALUE
                        ? 0
                        : std::max<std::int64_t>(0, av_rescale_q(pts - m_offset, m_in->time_base,
                                                                 m_encoder->time_base));
    }

    // An upper bound on the output for this input plus what the resampler still buffers.
    int capacity = swr_get_out_samples(m_resampler.get(), frame ? frame->nb_samples : 0);
    if (capacity <= 0)
        return;
    std::uint8_t** data = nullptr;
    int ret = av_samples_alloc_array_and_samples(&data, nullptr, m_encoder->ch_layout.nb_channels,
                                                 capacity, m_encoder->sample_fmt, 0);
    if (ret < 0)
        throw std::bad_alloc();
    // Frees both the sample buffer and the pointer array on every exit, throws included.
    std::unique_ptr<std::uint8_t*, void (*)(std::uint8_t**)> owned(data, [](std::uint8_t** d) {
        av_freep(&d[0]);
        av_free(d);
    });
    int got = swr_convert(m_resampler.get(), data, capacity,
                          frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                          frame ? frame->nb_samples : 0);
    if (got < 0)
        failCodec("Could not convert the audio samples", got);
    if (got > 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(data), got) < got)
        throw std::bad_alloc();
}

void AudioTranscoder::encodeFromFifo(bool all) {
    // Sends whole frames, and with `all` also a final short frame. With a frame size of 1024 and
    // 2500 samples queued, two frames of 1024 go out and 452 remain. With `all`, a third frame of
    // 452 follows.
    while (av_audio_fifo_size(m_fifo.get()) >= m_frameSize ||
           (all && av_audio_fifo_size(m_fifo.get()) > 0)) {
        // A fresh frame with its own buffers each time, so the encoder may keep a reference to the
        // previous one.
        Frame frame = makeFrame();
        frame->nb_samples = std::min(av_audio_fifo_size(m_fifo.get()), m_frameSize);
        frame->format = m_encoder->sample_fmt;
        frame->sample_rate = m_encoder->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &m_encoder->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw std::bad_alloc();
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), frame->nb_samples);
        frame->pts = m_nextPts;
        m_nextPts += frame->nb_samples;
        encode(frame.get());
    }
}

// Flushes the resampler into the FIFO and then sends everything left in it, including a last short
// frame.
void AudioTranscoder::drain() {
    convert(nullptr);
    encodeFromFifo(true);
}

// --- VideoTranscoder

VideoTranscoder::VideoTranscoder(const MediaInput& input, AVStream* stream, MediaOutput& output)
    : Transcoder(input, stream, output), m_scaled(makeFrame()) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        throw PlatformError(ENOTSUP, "There is no H.264 encoder on this system.");
    m_encoder.reset(avcodec_alloc_context3(codec));
    if (!m_encoder)
        throw std::bad_alloc();
    // 4:2:0 needs even sizes; an odd last row or column is dropped.
    m_encoder->width = std::max(2, m_decoder->width & ~1);
    // Clearing the low bit rounds down to even: 1081 gives 1080. A size of 1 gives 0, which max
    // raises to 2.
    m_encoder->height = std::max(2, m_decoder->height & ~1);
    m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    m_encoder->sample_aspect_ratio = stream->sample_aspect_ratio.num
                                         ? stream->sample_aspect_ratio
                                         : m_decoder->sample_aspect_ratio;
    // Keeps the input's time base, so timestamps pass through with only the offset removed.
    m_encoder->time_base = stream->time_base;
    AVRational rate = av_guess_frame_rate(input.get(), stream, nullptr);
    if (rate.num > 0 && rate.den > 0) {
        m_encoder->framerate = rate;
        // Ticks per frame, used to fill in missing or non-increasing timestamps. At 25/1 with a
        // 1/90000 time base this is 3600.
        m_frameTicks =
            std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream->time_base));
    }
    const AVPixFmtDescriptor* source = av_pix_fmt_desc_get(m_decoder->pix_fmt);
    // Copied only from non-RGB sources. RGB input is converted to YUV by the scaler, so its
    // decoder description would not match the output.
    if (source && !(source->flags & AV_PIX_FMT_FLAG_RGB)) {
        m_encoder->color_range = m_decoder->color_range;
        m_encoder->colorspace = m_decoder->colorspace;
        m_encoder->color_primaries = m_decoder->color_primaries;
        m_encoder->color_trc = m_decoder->color_trc;
        m_encoder->chroma_sample_location = m_decoder->chroma_sample_location;
    }
    m_encoder->thread_count = 0;
    if (output.get()->oformat->flags & AVFMT_GLOBALHEADER)
        m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // CRF 18 is visually lossless for H.264; "fast" measured close to "medium" in size and
    // quality at a good deal less time.
    av_opt_set(m_encoder->priv_data, "crf", "18", 0);
    av_opt_set(m_encoder->priv_data, "preset", "fast", 0);
    int ret = avcodec_open2(m_encoder.get(), codec, nullptr);
    if (ret < 0)
        failCodec("Could not open the H.264 encoder", ret);

    // Sets the aspect ratio and frame rate on the new stream after addOutputStream has copied the
    // encoder parameters.
    addOutputStream();
    m_out->sample_aspect_ratio = m_encoder->sample_aspect_ratio;
    m_out->avg_frame_rate = m_encoder->framerate;
}

void VideoTranscoder::receiveFrames() {
    while (nextFrame(m_decoder.get(), m_frame.get())) {
        AVFrame* frame = m_frame.get();
        std::int64_t pts = frame->best_effort_timestamp;
        // The offset is subtracted in the input time base, which is also the encoder's.
        pts = pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : pts - m_offset;
        // The encoder takes strictly increasing timestamps.
        if (m_lastPts != AV_NOPTS_VALUE && (pts == AV_NOPTS_VALUE || pts <= m_lastPts))
            pts = m_lastPts + m_frameTicks;
        // Only a first frame without a timestamp reaches here unset, and it starts at 0.
        if (pts == AV_NOPTS_VALUE)
            pts = 0;
        m_lastPts = pts;

        if (frame->format != m_encoder->pix_fmt || frame->width != m_encoder->width ||
            frame->height != m_encoder->height) {
            // An odd last row or column is cropped, not resampled away.
            int width = frame->width - m_encoder->width == 1 ? m_encoder->width : frame->width;
            int height = frame->height - m_encoder->height == 1 ? m_encoder->height : frame->height;
            // sws_getCachedContext reuses the released context when the parameters are unchanged
            // and otherwise replaces it.
            m_scaler.reset(sws_getCachedContext(
                m_scaler.release(), width, height, static_cast<AVPixelFormat>(frame->format),
                m_encoder->width, m_encoder->height, m_encoder->pix_fmt, SWS_BICUBIC, nullptr,
                nullptr, nullptr));
            if (!m_scaler)
                throw PlatformError(ENOTSUP, "Could not convert the video frames.");
            // New buffers for each frame, since the encoder may still reference the previous ones.
            av_frame_unref(m_scaled.get());
            m_scaled->format = m_encoder->pix_fmt;
            m_scaled->width = m_encoder->width;
            m_scaled->height = m_encoder->height;
            if (av_frame_get_buffer(m_scaled.get(), 0) < 0)
                throw std::bad_alloc();
            // Only `height` source rows are read, which crops an odd last row.
            sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, height, m_scaled->data,
                      m_scaled->linesize);
            // Carries over the frame's properties. The pts and picture type set below then
            // override them.
            av_frame_copy_props(m_scaled.get(), frame);
            av_frame_unref(frame);
            frame = m_scaled.get();
        }
        frame->pts = pts;
        // Let the encoder place its own key frames.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        encode(frame);
        av_frame_unref(frame);
    }
}

}  // namespace qivo::platform::ffmpeg
