#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/linux/linux_media.h"
#include "platform/linux/media_io.h"
#include "platform/linux/media_transcoders.h"
#include "platform/path_text.h"

namespace qivo::platform {
namespace {

using ffmpeg::AudioTranscoder;
using ffmpeg::MediaInput;
using ffmpeg::MediaOutput;
using ffmpeg::VideoTranscoder;

const char* const cannotExport = "This media cannot be exported by macOS.";

std::string cannotExportTo(const std::string& ext) {
    return "This file cannot be exported to " + path_text::uppercase(ext) + " on this Mac.";
}

struct Container {
    const char* muxer;
    bool audioOnly;
};

std::optional<Container> containerFor(const std::string& ext) {
    if (ext == "mp4")
        return Container{"mp4", false};
    if (ext == "mov")
        return Container{"mov", false};
    if (ext == "m4a")
        return Container{"ipod", true};
    return std::nullopt;
}

// Codecs that go into the container unchanged. Anything else is re-encoded, so that the
// result plays wherever MP4, QuickTime and M4A files play.
bool copiable(const std::string& ext, AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_AAC:
            return true;
        case AV_CODEC_ID_H264:
        case AV_CODEC_ID_HEVC:
        case AV_CODEC_ID_MPEG4:
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_ALAC:
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_EAC3:
            return ext != "m4a";
        case AV_CODEC_ID_PRORES:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE:
            return ext == "mov";
        default:
            return false;
    }
}

bool isPicture(const AVStream* stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// Where each packet of a kept input stream goes.
struct StreamCopy {
    AVStream* in;
    AVStream* out;
    std::int64_t offset;
    // Pictures start at a key frame: what comes before it cannot be shown.
    bool waitingForKey;
    std::int64_t lastDts = AV_NOPTS_VALUE;

    // Shifts the packet to the output's zero and keeps decoding timestamps increasing, which
    // damaged files do not always do. Answers false for a packet to leave out.
    bool prepare(AVPacket* packet) {
        if (waitingForKey) {
            if (!(packet->flags & AV_PKT_FLAG_KEY))
                return false;
            waitingForKey = false;
        }
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= offset;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= offset;
        if (packet->dts != AV_NOPTS_VALUE && lastDts != AV_NOPTS_VALUE && packet->dts <= lastDts) {
            packet->dts = lastDts + 1;
            if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts)
                packet->pts = packet->dts;
        }
        if (packet->dts != AV_NOPTS_VALUE)
            lastDts = packet->dts;
        return true;
    }
};
using Route = std::variant<std::monostate, StreamCopy, std::unique_ptr<ffmpeg::Transcoder>>;

void describeStream(AVStream* out, const AVStream* in) {
    av_dict_copy(&out->metadata, in->metadata, 0);
    out->disposition = in->disposition;
    // Rotation and other display hints stay with the picture.
    for (int i = 0; i < in->nb_side_data; ++i) {
        const AVPacketSideData& side = in->side_data[i];
        std::uint8_t* data = av_stream_new_side_data(out, side.type, side.size);
        if (!data)
            throw std::bad_alloc();
        std::copy(side.data, side.data + side.size, data);
    }
}

StreamCopy addCopy(const MediaInput& input, AVStream* in, MediaOutput& output) {
    AVStream* out = output.addStream();
    int ret = avcodec_parameters_copy(out->codecpar, in->codecpar);
    if (ret < 0)
        throw std::bad_alloc();
    // Keep the codec's tag when the container knows it for the same codec (an HEVC "hvc1"
    // stays "hvc1"); otherwise the container chooses its own.
    const AVCodecTag* const* tags = output.get()->oformat->codec_tag;
    if (!tags || av_codec_get_id(tags, in->codecpar->codec_tag) != in->codecpar->codec_id)
        out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    out->sample_aspect_ratio = in->sample_aspect_ratio;
    out->avg_frame_rate = in->avg_frame_rate;
    return StreamCopy{in, out, input.offsetFor(in), isPicture(in)};
}

// How far into the input a read packet is, as a fraction of the input's duration; tells
// `progress` only when it grew by a thousandth, so a long file costs a thousand calls at most.
class ReadProgress {
public:
    ReadProgress(const MediaInput& source, const std::function<void(double)>& progress)
        : m_progress(progress), m_start(source.startTime()), m_duration(source.get()->duration) {}

    void read(const AVPacket* packet, const AVStream* stream) {
        const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (!m_progress || m_duration <= 0 || at == AV_NOPTS_VALUE)
            return;
        const std::int64_t time = av_rescale_q(at, stream->time_base, AV_TIME_BASE_Q) - m_start;
        const double fraction =
            std::clamp(static_cast<double>(time) / static_cast<double>(m_duration), 0.0, 1.0);
        if (fraction < m_told + 0.001)
            return;
        m_told = fraction;
        m_progress(fraction);
    }

private:
    const std::function<void(double)>& m_progress;
    std::int64_t m_start;
    std::int64_t m_duration;
    double m_told = -1;
};

void exportTo(const std::string& input, const std::string& target, const std::string& ext,
              const std::function<bool()>& cancelled, const std::function<void(double)>& progress) {
    // The program keeps no log; FFmpeg's own chatter goes nowhere.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    std::optional<Container> container = containerFor(ext);
    if (!container)
        throw MediaRefusal(cannotExportTo(ext));

    std::optional<MediaInput> source;
    try {
        source.emplace(InputFile(input), cancelled);
    } catch (const PlatformError&) {
        throw MediaRefusal(cannotExport);
    } catch (const ffmpeg::InputError&) {
        throw MediaRefusal(cannotExport);
    }
    AVFormatContext* in = source->get();

    // The streams to keep: pictures and sounds (cover art, subtitles and data are left out);
    // for M4A only the main sound.
    bool hasPicture = false;
    bool hasSound = false;
    std::vector<AVStream*> kept;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* stream = in->streams[i];
        bool picture = isPicture(stream);
        bool sound = ffmpeg::isSound(stream);
        hasPicture = hasPicture || picture;
        hasSound = hasSound || sound;
        if ((picture && !container->audioOnly) || (sound && !container->audioOnly))
            kept.push_back(stream);
    }
    if (!hasPicture && !hasSound)
        throw MediaRefusal(cannotExport);
    if (container->audioOnly && hasSound) {
        int best = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (best >= 0 && ffmpeg::isSound(in->streams[best])) {
            kept.push_back(in->streams[best]);
        } else {
            for (unsigned i = 0; i < in->nb_streams && kept.empty(); ++i) {
                if (ffmpeg::isSound(in->streams[i]))
                    kept.push_back(in->streams[i]);
            }
        }
    }
    if (kept.empty())
        throw MediaRefusal(cannotExportTo(ext));

    MediaOutput output(target, container->muxer);
    const AVOutputFormat* format = output.get()->oformat;
    std::vector<Route> routes(in->nb_streams);
    for (AVStream* stream : kept) {
        AVCodecID codec = stream->codecpar->codec_id;
        Route& route = routes[static_cast<std::size_t>(stream->index)];
        if (copiable(ext, codec) &&
            avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) == 1) {
            route = addCopy(*source, stream, output);
            describeStream(std::get<StreamCopy>(route).out, stream);
            continue;
        }
        // Neither copied nor decodable: the stream cannot go into this container.
        if (!avcodec_find_decoder(codec))
            throw MediaRefusal(cannotExportTo(ext));
        std::unique_ptr<ffmpeg::Transcoder> transcoder;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            transcoder = std::make_unique<VideoTranscoder>(*source, stream, output);
        } else {
            // The highest AAC quality: 128 kbit/s for each channel, up to 6 channels' worth.
            int channels = std::clamp(stream->codecpar->ch_layout.nb_channels, 1, 6);
            transcoder = std::make_unique<AudioTranscoder>(*source, stream, output, AV_CODEC_ID_AAC,
                                                           128000 * channels);
        }
        describeStream(transcoder->outputStream(), stream);
        route = std::move(transcoder);
    }
    av_dict_copy(&output.get()->metadata, in->metadata, 0);
    output.writeHeader();

    ffmpeg::Packet packet = ffmpeg::makePacket();
    ReadProgress read(*source, progress);
    while (source->read(packet.get())) {
        Route& route = routes[static_cast<std::size_t>(packet->stream_index)];
        if (!std::holds_alternative<std::monostate>(route))
            read.read(packet.get(), in->streams[packet->stream_index]);
        if (auto* copy = std::get_if<StreamCopy>(&route)) {
            if (copy->prepare(packet.get()))
                output.write(packet.get(), copy->out, copy->in->time_base);
        } else if (auto* transcoder = std::get_if<std::unique_ptr<ffmpeg::Transcoder>>(&route)) {
            (*transcoder)->send(packet.get());
        }
        av_packet_unref(packet.get());
    }
    for (Route& route : routes) {
        if (source->cancelled())
            throw ffmpeg::Cancelled();
        if (auto* transcoder = std::get_if<std::unique_ptr<ffmpeg::Transcoder>>(&route))
            (*transcoder)->finish();
    }
    try {
        output.commit();
    } catch (const ffmpeg::EmptyOutput&) {
        // Streams that looked playable but gave not one packet.
        throw MediaRefusal(cannotExport);
    }
}

}  // namespace

void LinuxMedia::exportMedia(const std::string& input, const std::string& target,
                             const std::string& ext, const std::function<bool()>& cancelled,
                             const std::function<void(double)>& progress) {
    try {
        exportTo(input, target, ext, cancelled, progress);
    } catch (const ffmpeg::Cancelled&) {
        throw PlatformError(ECANCELED, "The export was cancelled.");
    }
}

}  // namespace qivo::platform
