extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <deque>

#include "platform/input_file.h"
#include "platform/linux/linux_media.h"
#include "platform/linux/media_transcoders.h"
#include "platform/system.h"

namespace qivo::platform {

namespace {

// The bitmap turned clockwise by a quarter turn `quarters` times.
Bitmap turned(const Bitmap& in, int quarters) {
    // Brings any count, negative ones included, into 0..3; for example -1 becomes 3 clockwise
    // quarters, which equals one quarter turn counter-clockwise.
    quarters = ((quarters % 4) + 4) % 4;
    if (quarters == 0)
        return in;
    // Odd counts swap width and height. Each source pixel (x, y) is copied to its turned place.
    // For a clockwise quarter turn of a 4×2 bitmap, pixel (0, 0) goes to (1, 0) of the 2×4 result,
    // its top-right corner.
    const bool swap = quarters % 2 == 1;
    Bitmap out{swap ? in.height : in.width, swap ? in.width : in.height, {}};
    out.rgba.resize(in.rgba.size());
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            int tx = x, ty = y;
            if (quarters == 1)
                tx = in.height - 1 - y, ty = x;
            else if (quarters == 2)
                tx = in.width - 1 - x, ty = in.height - 1 - y;
            else
                tx = y, ty = in.width - 1 - x;
            std::copy_n(&in.rgba[(static_cast<size_t>(y) * in.width + x) * 4], 4,
                        &out.rgba[(static_cast<size_t>(ty) * out.width + tx) * 4]);
        }
    }
    return out;
}

// A decoder for `stream`, or none when its codec is unknown or will not open.
ffmpeg::CodecContext openCodec(const AVStream* stream, bool threaded) {
    // Every failure returns an empty context, so callers test the result instead of catching.
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return {};
    ffmpeg::CodecContext context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return {};
    // With thread_count 0, FFmpeg chooses the number of threads; the Decoder asks for this only
    // for the picture decoder.
    if (threaded)
        context->thread_count = 0;  // as many as the machine has
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return {};
    return context;
}

// The best stream of `type`, -1 when there is none; album art is no video.
int bestStream(AVFormatContext* format, AVMediaType type) {
    // Cover art is stored as a video stream with the attached-picture disposition. Rejecting it
    // makes an audio file with a cover play as sound only.
    const int index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (index < 0)
        return -1;
    if (type == AVMEDIA_TYPE_VIDEO &&
        (format->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return -1;
    return index;
}

// Playback decoder over one MediaInput. It chooses the best sound and picture streams, reads one
// packet per pump(), and turns the frames into PlaybackChunks queued in m_ready, which next()
// hands out. Sound becomes interleaved signed 16-bit samples at the requested rate and channel
// count. Pictures are scaled to fit m_maxSide, corrected for aspect and turned upright. seek()
// flushes everything and sets the times before which output is dropped or held.
class Decoder final : public PlaybackDecoder {
public:
    Decoder(const std::string& path, SoundSpec sound, int maxPictureSide,
            std::function<bool()> stop)
        : m_input(InputFile(path), std::move(stop)), m_sound(sound), m_maxSide(maxPictureSide) {
        AVFormatContext* format = m_input.get();
        bool playable = false;
        // A stream whose decoder opens counts as playable even when the caller wants no sound
        // (zero channels or rate) or no picture (zero side). Such a stream is then not decoded.
        // The error below comes only when neither stream opens.
        if (const int index = bestStream(format, AVMEDIA_TYPE_AUDIO);
            index >= 0 && ffmpeg::isSound(format->streams[index])) {
            ffmpeg::CodecContext codec = openCodec(format->streams[index], false);
            playable = playable || codec;
            if (codec && m_sound.channels > 0 && m_sound.rate > 0) {
                m_soundIndex = index;
                m_soundCodec = std::move(codec);
            }
        }
        if (const int index = bestStream(format, AVMEDIA_TYPE_VIDEO); index >= 0) {
            ffmpeg::CodecContext codec = openCodec(format->streams[index], true);
            playable = playable || codec;
            if (codec && m_maxSide > 0) {
                m_pictureIndex = index;
                m_pictureCodec = std::move(codec);
            }
        }
        if (!playable)
            throw PlatformError(EINVAL, quotedName(lastName(path)) +
                                            " holds no sound or picture that can be played.");
        m_packet = ffmpeg::makePacket();
        m_frame = ffmpeg::makeFrame();
        // The rotation is read once, from the chosen picture stream's display matrix.
        if (m_pictureIndex >= 0)
            m_quarters = storedQuarters(format->streams[m_pictureIndex]);
    }

    // m_sourceLayout may hold a layout copied from a frame, so it is uninitialised here; it is a
    // plain C struct without a destructor.
    ~Decoder() override { av_channel_layout_uninit(&m_sourceLayout); }

    // The container's duration is tried first, then each chosen stream's own; 0 means unknown.
    // Example: a stream duration of 441000 with time base 1/44100 gives 10 seconds.
    double duration() const override {
        const AVFormatContext* format = m_input.get();
        if (format->duration > 0)
            return static_cast<double>(format->duration) / AV_TIME_BASE;
        for (const int index : {m_soundIndex, m_pictureIndex}) {
            if (index < 0)
                continue;
            const AVStream* stream = format->streams[index];
            if (stream->duration > 0)
                return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        }
        return 0;
    }

    bool hasSound() const override { return m_soundIndex >= 0; }
    bool hasPicture() const override { return m_pictureIndex >= 0; }

    void seek(double seconds) override {
        seconds = std::max(0.0, seconds);
        AVFormatContext* format = m_input.get();
        // Adding startTime moves the requested time onto the file's own timeline, the reverse of
        // the shift timeOf applies.
        const std::int64_t at = std::llround(seconds * AV_TIME_BASE) + m_input.startTime();
        // The key frame at or before the time; what lies between it and the time is decoded
        // and dropped. A file that cannot seek goes on from where it is.
        if (avformat_seek_file(format, -1, INT64_MIN, at, at, 0) < 0)
            av_seek_frame(format, -1, at, AVSEEK_FLAG_BACKWARD);
        // Flushing drops frames the decoders buffered from the old position.
        for (AVCodecContext* codec : {m_soundCodec.get(), m_pictureCodec.get()})
            if (codec)
                avcodec_flush_buffers(codec);
        // The resampler may hold samples of the old position; it is rebuilt by the next sound
        // frame. The queue and the held picture are dropped too, and the two From times make
        // takeSound and takePicture discard what precedes the requested time.
        m_resampler.reset();
        m_ready.clear();
        m_held.reset();
        m_ended = false;
        m_soundFrom = m_pictureFrom = seconds;
    }

    // Reads packets until at least one chunk is ready or the input has ended. After the end,
    // queued chunks are still returned before nullopt.
    std::optional<PlaybackChunk> next() override {
        while (m_ready.empty() && !m_ended)
            pump();
        if (m_ready.empty())
            return std::nullopt;
        PlaybackChunk chunk = std::move(m_ready.front());
        m_ready.pop_front();
        return chunk;
    }

private:
    // av_display_rotation_get gives NaN for a degenerate matrix, and the picture then stays as it
    // is. A stored 90 degrees becomes -1, which turned() treats as three clockwise quarters.
    static int storedQuarters(const AVStream* stream) {
        // A stored rotation (phones record upright video this way) is counter-clockwise.
        if (const auto* matrix = reinterpret_cast<const std::int32_t*>(
                av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
            const double degrees = av_display_rotation_get(matrix);
            if (!std::isnan(degrees))
                return static_cast<int>(std::lround(-degrees / 90.0));
        }
        return 0;
    }

    static std::string lastName(const std::string& path) {
        const auto slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    // Seconds from the start of the file at which `frame` of `stream` is due.
    double timeOf(const AVFrame* frame, int index) const {
        const AVStream* stream = m_input.get()->streams[index];
        const std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return index == m_soundIndex ? m_nextSoundTime : m_pictureFrom;
        return static_cast<double>(pts - m_input.offsetFor(stream)) * av_q2d(stream->time_base);
    }

    // Reads one packet on and collects what its decoder makes of it.
    void pump() {
        // A cancel request while reading is treated as the end of input: the decoders are flushed
        // and next() returns what is left, then nullopt, instead of throwing. Other read errors
        // still propagate.
        bool more = false;
        try {
            more = m_input.read(m_packet.get());
        } catch (const ffmpeg::Cancelled&) {
            more = false;
        }
        if (!more) {
            // The end: what the decoders still hold, then the picture kept for a seek target
            // beyond the last frame.
            for (const int index : {m_soundIndex, m_pictureIndex})
                if (index >= 0)
                    decode(index, nullptr);
            if (m_held)
                emitPicture(m_held.get(), m_pictureFrom);
            m_held.reset();
            m_ended = true;
            return;
        }
        // Packets of unchosen streams are dropped. The packet is unreferenced every time because
        // av_read_frame refills the same one.
        const int index = m_packet->stream_index;
        if (index == m_soundIndex || index == m_pictureIndex)
            decode(index, m_packet.get());
        av_packet_unref(m_packet.get());
    }

    void decode(int index, const AVPacket* packet) {
        AVCodecContext* codec = index == m_soundIndex ? m_soundCodec.get() : m_pictureCodec.get();
        // A damaged packet is skipped; the decoder goes on with the next.
        if (avcodec_send_packet(codec, packet) < 0 && packet)
            return;
        // Each frame is unreferenced after use so m_frame can be filled again.
        while (avcodec_receive_frame(codec, m_frame.get()) == 0) {
            if (index == m_soundIndex)
                takeSound(m_frame.get());
            else
                takePicture(m_frame.get());
            av_frame_unref(m_frame.get());
        }
    }

    void takeSound(const AVFrame* frame) {
        // The resampler is rebuilt whenever a frame's format, rate or layout differs from the ones
        // it was built for, as after a mid-file change or after seek() reset it.
        if (!m_resampler || frame->format != m_sourceFormat || frame->sample_rate != m_sourceRate ||
            av_channel_layout_compare(&frame->ch_layout, &m_sourceLayout) != 0) {
            AVChannelLayout layout{};
            av_channel_layout_default(&layout, m_sound.channels);
            SwrContext* swr = nullptr;
            const int ret = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, m_sound.rate,
                                                const_cast<AVChannelLayout*>(&frame->ch_layout),
                                                static_cast<AVSampleFormat>(frame->format),
                                                frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            // A frame the resampler cannot be set up for is dropped. The source fields stay
            // unchanged, so the next frame tries again.
            if (ret < 0 || swr_init(swr) < 0) {
                swr_free(&swr);
                return;  // sound this decoder cannot convert is left out
            }
            m_resampler.reset(swr);
            m_sourceFormat = frame->format;
            m_sourceRate = frame->sample_rate;
            av_channel_layout_uninit(&m_sourceLayout);
            av_channel_layout_copy(&m_sourceLayout, &frame->ch_layout);
        }
        const double time = timeOf(frame, m_soundIndex);
        // swr_get_out_samples gives an upper bound that includes samples buffered in the
        // resampler. The vector is sized for that many interleaved frames, then shrunk to what
        // swr_convert produced.
        const int capacity = swr_get_out_samples(m_resampler.get(), frame->nb_samples);
        if (capacity <= 0)
            return;
        std::vector<short> samples(static_cast<size_t>(capacity) * m_sound.channels);
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
        const int got =
            swr_convert(m_resampler.get(), &out, capacity,
                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (got <= 0)
            return;
        samples.resize(static_cast<size_t>(got) * m_sound.channels);
        // Example: 1024 samples at 48000 Hz put the fallback time about 0.0213 s past this frame's
        // start.
        m_nextSoundTime = time + static_cast<double>(got) / m_sound.rate;

        // After a seek, sound before the time asked for is cut off.
        double start = time;
        // Example: a frame starting at 9.9 s after a seek to 10.0 s, at 48000 Hz stereo, drops
        // llround(0.1 × 48000) × 2 = 9600 values. Because the count is a multiple of the channels,
        // only whole sample frames are dropped.
        if (start < m_soundFrom) {
            const auto skip =
                static_cast<size_t>(std::llround((m_soundFrom - start) * m_sound.rate)) *
                m_sound.channels;
            if (skip >= samples.size())
                return;
            samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(skip));
            start = m_soundFrom;
        }
        // Cleared only once a chunk is kept, so later frames are not cut. A frame wholly before
        // the time returns earlier and leaves the value set.
        m_soundFrom = 0;
        PlaybackChunk chunk;
        chunk.kind = PlaybackChunk::Kind::sound;
        chunk.time = start;
        chunk.samples = std::move(samples);
        m_ready.push_back(std::move(chunk));
    }

    void takePicture(AVFrame* frame) {
        const double time = timeOf(frame, m_pictureIndex);
        // After a seek the picture shown at the time asked for is the last one due by then:
        // kept until a later one shows up.
        if (time < m_pictureFrom - 0.001) {
            if (!m_held)
                m_held = ffmpeg::makeFrame();
            av_frame_unref(m_held.get());
            av_frame_ref(m_held.get(), frame);
            return;
        }
        // The held picture is shown at the requested time only when this frame comes more than 1
        // ms later; a frame within 1 ms of that time replaces it. The margin absorbs rounding
        // between timestamps and the seek time.
        if (m_held && time > m_pictureFrom + 0.001)
            emitPicture(m_held.get(), m_pictureFrom);
        m_held.reset();
        m_pictureFrom = 0;
        emitPicture(frame, time);
    }

    // The sample aspect ratio stretches the width, then both sides shrink, never grow, to fit
    // m_maxSide. Example: 720×576 with aspect 16/15 becomes 768×576; with m_maxSide 384 the factor
    // is 0.5, giving 384×288.
    void emitPicture(const AVFrame* frame, double time) {
        if (frame->width <= 0 || frame->height <= 0)
            return;
        AVFormatContext* format = m_input.get();
        const AVRational aspect = av_guess_sample_aspect_ratio(
            format, format->streams[m_pictureIndex], const_cast<AVFrame*>(frame));
        double width = frame->width, height = frame->height;
        if (aspect.num > 0 && aspect.den > 0)
            width *= av_q2d(aspect);
        const double factor = std::min({1.0, m_maxSide / width, m_maxSide / height});
        const int outWidth = std::max(1, static_cast<int>(std::lround(width * factor)));
        const int outHeight = std::max(1, static_cast<int>(std::lround(height * factor)));
        // sws_getCachedContext reuses the context when the parameters match and otherwise replaces
        // it, so ownership is released into the call and taken back. A null result leaves this
        // picture out.
        m_scaler.reset(sws_getCachedContext(m_scaler.release(), frame->width, frame->height,
                                            static_cast<AVPixelFormat>(frame->format), outWidth,
                                            outHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                            nullptr, nullptr));
        if (!m_scaler)
            return;
        Bitmap bitmap{outWidth, outHeight,
                      std::vector<std::uint8_t>(static_cast<size_t>(outWidth) * outHeight * 4)};
        std::uint8_t* planes[4] = {bitmap.rgba.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {outWidth * 4, 0, 0, 0};
        // RGBA is one packed plane, so only the first pointer and stride are used. A frame that
        // scales to fewer rows than expected is dropped.
        if (sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, frame->height, planes,
                      strides) != outHeight)
            return;
        PlaybackChunk chunk;
        chunk.kind = PlaybackChunk::Kind::picture;
        chunk.time = time;
        // The turn comes after scaling, so m_maxSide bounds the longer side either way; odd
        // quarter counts swap the chunk's width and height.
        chunk.picture = turned(bitmap, m_quarters);
        m_ready.push_back(std::move(chunk));
    }

    ffmpeg::MediaInput m_input;
    SoundSpec m_sound;
    int m_maxSide;
    int m_soundIndex = -1;
    int m_pictureIndex = -1;
    ffmpeg::CodecContext m_soundCodec;
    ffmpeg::CodecContext m_pictureCodec;
    ffmpeg::Packet m_packet;
    ffmpeg::Frame m_frame;
    ffmpeg::Frame m_held;  // the last picture before a seek's time, until a later one comes
    std::unique_ptr<SwrContext, ffmpeg::SwrFree> m_resampler;
    // The input format, rate and layout that the current resampler was built for.
    int m_sourceFormat = -1;
    int m_sourceRate = 0;
    AVChannelLayout m_sourceLayout{};
    std::unique_ptr<SwsContext, ffmpeg::SwsFree> m_scaler;
    int m_quarters = 0;
    std::deque<PlaybackChunk> m_ready;
    // Set once pump() reaches the end of input; seek() clears it.
    bool m_ended = false;
    // After a seek: the time from which sound is kept and the time whose picture is shown
    // first (0 once reached).
    double m_soundFrom = 0;
    double m_pictureFrom = 0;
    // End time of the last converted sound, used for sound frames that carry no timestamp.
    double m_nextSoundTime = 0;
};

}  // namespace

// Turns failures to open into PlatformError. Unreadable media becomes EINVAL naming the file, and
// a stop request during opening becomes ECANCELED. For a path without a slash, npos + 1 wraps to 0
// and the whole path is used.
std::unique_ptr<PlaybackDecoder> LinuxMedia::openPlaybackDecoder(const std::string& path,
                                                                 SoundSpec sound,
                                                                 int maxPictureSide,
                                                                 std::function<bool()> stop) {
    try {
        return std::make_unique<Decoder>(path, sound, maxPictureSide, std::move(stop));
    } catch (const ffmpeg::InputError& error) {
        const auto slash = path.find_last_of('/');
        throw PlatformError(EINVAL, quotedName(path.substr(slash + 1)) +
                                        " cannot be played: " + error.what() + ".");
    } catch (const ffmpeg::Cancelled&) {
        throw PlatformError(ECANCELED, "The preview was closed.");
    }
}

}  // namespace qivo::platform
