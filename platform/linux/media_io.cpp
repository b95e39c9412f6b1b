/*
 * Connects FFmpeg's demuxers and muxers to descriptors the program already holds, through custom
 * AVIOContexts whose read, write and seek callbacks work on those descriptors. A MediaInput
 * rewinds its file's descriptor, attaches a read context, limits probing to a list of local
 * demuxers, allows no protocol and refuses every nested open, then probes the streams. The
 * MediaInput itself is the opaque pointer of its read, seek and interrupt callbacks, so a cancel
 * answer also stops work inside FFmpeg. A MediaOutput attaches a write context to its
 * PendingFile's descriptor and counts the packets it writes; commit writes the trailer and flushes
 * before the file itself is committed.
 */
#include "platform/linux/media_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qivo::platform::ffmpeg {
namespace {

// Buffer sizes given to avio_alloc_context: 32 KiB for reading, 64 KiB for writing.
constexpr int readBufferSize = 1 << 15;
constexpr int writeBufferSize = 1 << 16;

// The demuxers of local audio and video files. Everything else stays out: manifests and
// playlists (dash, hls, webm_dash_manifest, concat), network sessions (sdp, rtp, rtsp), image
// sequences and pipes (image2, *_pipe), devices, metadata and raw data.
constexpr const char* localDemuxers =
    "3gp,aac,ac3,aiff,amr,amrnb,amrwb,ape,apng,asf,au,av1,avi,caf,dsf,dts,dtshd,dv,eac3,flac,"
    "flv,gif,h264,hevc,ivf,loas,m4v,matroska,mlp,mov,mp3,mpc,mpc8,mpeg,mpegts,mpegvideo,mxf,nut,"
    "obu,ogg,rm,shn,tak,truehd,tta,vc1,voc,w64,wav,webm,wtv,wv,xwma,yuv4mpegpipe";
// No protocol of FFmpeg's own is ever needed: the file is read through our descriptor.
constexpr const char* noProtocol = "none";

// Read callback: a cancel request answered before reading returns AVERROR_EXIT, which ends the
// demuxer's current operation. A read interrupted by a signal is retried, end of file becomes
// AVERROR_EOF, and any other failure becomes errno as an AVERROR code.
int readInput(void* opaque, std::uint8_t* buffer, int size) {
    auto* input = static_cast<MediaInput*>(opaque);
    if (input->cancelled())
        return AVERROR_EXIT;
    const int fd = input->descriptor();
    for (;;) {
        ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

// Write callback: the opaque pointer is the address of MediaOutput's m_descriptor, not the object.
// That address stays valid because MediaOutput can be neither copied nor moved. The full size is
// reported when writeAll succeeds; otherwise errno is returned as an AVERROR code.
int writeOutput(void* opaque, std::uint8_t* buffer, int size) {
    const int fd = *static_cast<int*>(opaque);
    return writeAll(fd, buffer, static_cast<size_t>(size)) ? size : AVERROR(errno);
}

// AVSEEK_SIZE asks for the file's size without moving, and fstat answers it. AVSEEK_FORCE is a
// flag FFmpeg may add to whence, so it is masked out before lseek, which would refuse an unknown
// whence with EINVAL.
std::int64_t seekDescriptor(int fd, std::int64_t offset, int whence) {
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

std::int64_t seekInput(void* opaque, std::int64_t offset, int whence) {
    return seekDescriptor(static_cast<MediaInput*>(opaque)->descriptor(), offset, whence);
}

std::int64_t seekOutput(void* opaque, std::int64_t offset, int whence) {
    return seekDescriptor(*static_cast<int*>(opaque), offset, whence);
}

// Interrupt callback that FFmpeg polls during blocking work; returning 1 aborts that work.
int interrupted(void* opaque) {
    return static_cast<MediaInput*>(opaque)->cancelled() ? 1 : 0;
}

// Every nested open a demuxer asks for (playlists, external references, image sequences).
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// The buffer comes from av_malloc because the IO context takes it over. If avio_alloc_context
// fails, the buffer is still ours and is freed here. Reading contexts get only the read and seek
// callbacks; writing contexts get the write flag and only the write and seek callbacks.
AVIOContext* makeIo(void* opaque, int size, bool writing) {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(static_cast<size_t>(size)));
    if (!buffer)
        throw std::bad_alloc();
    AVIOContext* io =
        writing ? avio_alloc_context(buffer, size, 1, opaque, nullptr, writeOutput, seekOutput)
                : avio_alloc_context(buffer, size, 0, opaque, readInput, nullptr, seekInput);
    if (!io) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    return io;
}

// Frees io->buffer rather than the buffer makeIo allocated, since FFmpeg may have replaced it. The
// reference lets avio_context_free leave the caller's pointer null, so a second call does nothing.
void freeIo(AVIOContext*& io) {
    if (!io)
        return;
    av_freep(&io->buffer);
    avio_context_free(&io);
}

}  // namespace

std::string describe(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// AVUNERROR negates the code back into the positive value PlatformError carries; the message ends
// with a full stop, which describe leaves out.
void failCodec(const std::string& what, int averror) {
    throw PlatformError(AVUNERROR(averror), what + ": " + describe(averror) + ".");
}

Frame makeFrame() {
    Frame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

Packet makePacket() {
    Packet packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

// All four checks are needed before a resampler can be set up from these parameters. A stream with
// a known codec but zero channels or no sample rate does not count as sound.
bool isSound(const AVStream* stream) {
    const AVCodecParameters* codec = stream->codecpar;
    return codec->codec_type == AVMEDIA_TYPE_AUDIO && codec->codec_id != AV_CODEC_ID_NONE &&
           codec->sample_rate > 0 && codec->ch_layout.nb_channels > 0;
}

// --- MediaInput

MediaInput::MediaInput(const InputFile& file, std::function<bool()> cancelled)
    : m_file(file), m_cancelled(std::move(cancelled)) {
    // Rewinds first so probing starts at byte 0, whatever position the descriptor was left at; a
    // failed seek becomes InputError with the system's text.
    if (lseek(m_file.descriptor(), 0, SEEK_SET) < 0)
        throw InputError(std::strerror(errno));
    m_context = avformat_alloc_context();
    if (!m_context)
        throw std::bad_alloc();
    // A throwing constructor gets no destructor call, so the context is freed here if makeIo
    // throws.
    try {
        m_io = makeIo(this, readBufferSize, false);
    } catch (...) {
        avformat_free_context(m_context);
        throw;
    }
    // pb is set before avformat_open_input so every byte comes through readInput. io_open replaces
    // FFmpeg's opener for nested files. The interrupt callback receives this object, so
    // cancelled() is asked during probing as well as during reading.
    m_context->pb = m_io;
    m_context->io_open = refuseOpen;
    m_context->interrupt_callback = {interrupted, this};
    // format_whitelist limits probing to localDemuxers whatever the file's name suggests, and
    // "none" as protocol_whitelist denies every protocol; options left unused are freed right
    // after the call.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", localDemuxers, 0);
    av_dict_set(&options, "protocol_whitelist", noProtocol, 0);
    // On failure avformat_open_input frees the context but leaves our custom IO to us.
    int ret = avformat_open_input(&m_context, m_file.path().c_str(), nullptr, &options);
    av_dict_free(&options);
    // Stream info is probed only after a successful open. If probing fails, the context is closed,
    // which leaves m_context null, so both failures share one cleanup.
    if (ret >= 0) {
        ret = avformat_find_stream_info(m_context, nullptr);
        if (ret < 0)
            avformat_close_input(&m_context);
    }
    // The IO context is freed by hand in both failure cases. A failure that follows a cancel
    // request is reported as Cancelled rather than as unreadable media.
    if (ret < 0) {
        freeIo(m_io);
        if (this->cancelled())
            throw Cancelled();
        throw InputError(describe(ret));
    }
}

// The input is closed before the IO context it reads through is freed.
MediaInput::~MediaInput() {
    avformat_close_input(&m_context);
    freeIo(m_io);
}

int MediaInput::descriptor() const {
    return m_file.descriptor();
}

// Cancellation is checked before reading and again after a failure. An AVERROR_EXIT from the
// callbacks therefore surfaces as Cancelled instead of as a read error naming the file.
bool MediaInput::read(AVPacket* packet) {
    if (cancelled())
        throw Cancelled();
    const int ret = av_read_frame(m_context, packet);
    if (ret == AVERROR_EOF)
        return false;
    if (ret < 0) {
        if (cancelled())
            throw Cancelled();
        throw PlatformError(AVUNERROR(ret),
                            "Could not read " + quotedName(path()) + ": " + describe(ret) + ".");
    }
    return true;
}

std::int64_t MediaInput::startTime() const {
    return m_context->start_time == AV_NOPTS_VALUE ? 0 : m_context->start_time;
}

// Example: a start time of 1.5 s (1500000 in AV_TIME_BASE units) for a stream with time base
// 1/90000 gives an offset of 135000.
std::int64_t MediaInput::offsetFor(const AVStream* stream) const {
    return av_rescale_q(startTime(), AV_TIME_BASE_Q, stream->time_base);
}

// --- MediaOutput

MediaOutput::MediaOutput(const std::string& target, const char* muxer) : m_file(target) {
    // The target's name, not the temporary one, is what the muxer sees.
    int ret = avformat_alloc_output_context2(&m_context, nullptr, muxer, target.c_str());
    if (ret < 0 || !m_context)
        failCodec(std::string("Could not set up the container ") + quotedName(muxer), ret);
    // The descriptor is copied into a member so the write and seek callbacks can receive its
    // address as opaque data.
    try {
        m_descriptor = m_file.descriptor();
        m_io = makeIo(&m_descriptor, writeBufferSize, true);
    } catch (...) {
        avformat_free_context(m_context);
        throw;
    }
    // AVFMT_FLAG_CUSTOM_IO marks pb as supplied by the caller; the IO context is freed by freeIo
    // in the destructor.
    m_context->pb = m_io;
    m_context->flags |= AVFMT_FLAG_CUSTOM_IO;
}

MediaOutput::~MediaOutput() {
    avformat_free_context(m_context);
    freeIo(m_io);
}

AVStream* MediaOutput::addStream() {
    AVStream* stream = avformat_new_stream(m_context, nullptr);
    if (!stream)
        throw std::bad_alloc();
    return stream;
}

void MediaOutput::failWriting(int averror) const {
    throw PlatformError(AVUNERROR(averror),
                        "Could not write " + quotedName(target()) + ": " + describe(averror) + ".");
}

void MediaOutput::writeHeader() {
    int ret = avformat_write_header(m_context, nullptr);
    if (ret < 0)
        failWriting(ret);
}

// The timestamps are converted from `from` to the stream's time base, which the muxer may have
// changed in writeHeader. Setting pos to -1 drops the input's byte position.
// av_interleaved_write_frame takes over the packet's data and leaves the packet blank, which is
// why the packet counts as consumed. Only successful writes are counted for commit.
void MediaOutput::write(AVPacket* packet, AVStream* stream, AVRational from) {
    packet->stream_index = stream->index;
    av_packet_rescale_ts(packet, from, stream->time_base);
    packet->pos = -1;
    int ret = av_interleaved_write_frame(m_context, packet);
    if (ret < 0)
        failWriting(ret);
    ++m_packets;
}

// The order matters: an output with no packets is refused, then the trailer is written, the
// buffered bytes are flushed and the IO context's error is checked. Only then does m_file.commit()
// run, so a failed write throws before the file is committed.
void MediaOutput::commit() {
    if (m_packets == 0)
        throw EmptyOutput();
    int ret = av_write_trailer(m_context);
    if (ret < 0)
        failWriting(ret);
    avio_flush(m_io);
    if (m_io->error < 0)
        failWriting(m_io->error);
    m_file.commit();
}

}  // namespace qivo::platform::ffmpeg
