// afconvert <input> <output> -f <WAVE|AIFF|caff|m4af> -d <LEI16|BEI16|aac> [-b <bits per second>]
//
// Decodes the first audio stream of the input and writes it as 16-bit PCM in a WAV, AIFF or CAF
// file, or as AAC in an M4A file. Exit status 0 on success; otherwise one sentence on standard
// error and nothing left at the output. When standard output is a pipe, the part of the sound
// read so far is written there as it grows, a line "progress <fraction>" at each whole percent.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/media_io.h"
#include "platform/linux/media_transcoders.h"

namespace {

using namespace qivo::platform;

volatile sig_atomic_t g_interrupted = 0;

struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Format {
    const char* type;  // -f
    const char* data;  // -d
    const char* muxer;
    AVCodecID codec;
};

constexpr Format formats[] = {
    {"WAVE", "LEI16", "wav", AV_CODEC_ID_PCM_S16LE},
    {"AIFF", "BEI16", "aiff", AV_CODEC_ID_PCM_S16BE},
    {"caff", "LEI16", "caf", AV_CODEC_ID_PCM_S16LE},
    {"m4af", "aac", "ipod", AV_CODEC_ID_AAC},
};

struct Request {
    std::string input;
    std::string output;
    const Format* format = nullptr;
    std::int64_t bitRate = 0;
};

Request parse(const std::vector<std::string>& args) {
    const char* usage =
        "Usage: afconvert <input> <output> -f <WAVE|AIFF|caff|m4af> -d <LEI16|BEI16|aac> "
        "[-b <bits per second>]";
    if (args.size() < 2 || args[0].empty() || args[1].empty() || args[0][0] == '-' ||
        args[1][0] == '-')
        throw Usage(usage);
    Request request{args[0], args[1]};
    std::optional<std::string> type, data, bits;
    for (std::size_t i = 2; i < args.size(); i += 2) {
        const std::string& flag = args[i];
        std::optional<std::string>* slot = flag == "-f"   ? &type
                                           : flag == "-d" ? &data
                                           : flag == "-b" ? &bits
                                                          : nullptr;
        if (!slot)
            throw Usage("Unknown option " + quotedName(flag) + ".");
        if (i + 1 >= args.size())
            throw Usage("The option " + quotedName(flag) + " needs a value.");
        *slot = args[i + 1];
    }
    if (!type || !data)
        throw Usage(usage);
    for (const Format& format : formats) {
        if (*type == format.type)
            request.format = &format;
    }
    if (!request.format)
        throw Usage("Unknown file type " + quotedName(*type) + "; use WAVE, AIFF, caff or m4af.");
    if (*data != request.format->data) {
        throw Usage("The data format " + quotedName(*data) + " cannot be written to a " +
                    request.format->type + " file; use " + request.format->data + ".");
    }
    if (bits) {
        if (request.format->codec != AV_CODEC_ID_AAC)
            throw Usage("A bit rate applies only to AAC.");
        char* end = nullptr;
        errno = 0;
        long long value = std::strtoll(bits->c_str(), &end, 10);
        if (bits->empty() || *end != '\0' || errno != 0 || value < 8000 || value > 1536000) {
            throw Usage("The bit rate " + quotedName(*bits) +
                        " is not a number of bits per second between 8000 and 1536000.");
        }
        request.bitRate = value;
    }
    return request;
}

// Tells the part of the sound read so far on standard output, when that is a pipe (the program
// that started it reads it), at most once per whole percent.
class ProgressLines {
public:
    explicit ProgressLines(double seconds) : m_seconds(seconds) {
        struct stat info {};
        m_enabled = seconds > 0 && ::fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode);
    }

    void at(double seconds) {
        if (!m_enabled)
            return;
        const int percent = static_cast<int>(std::clamp(seconds / m_seconds, 0.0, 1.0) * 100);
        if (percent <= m_told)
            return;
        m_told = percent;
        std::printf("progress %.2f\n", percent / 100.0);
        std::fflush(stdout);
    }

private:
    double m_seconds;
    bool m_enabled = false;
    int m_told = -1;
};

void convert(const Request& request) {
    using namespace qivo::platform::ffmpeg;
    const InputFile file(request.input);
    std::optional<MediaInput> input;
    try {
        input.emplace(file, [] { return g_interrupted != 0; });
    } catch (const InputError& error) {
        throw PlatformError(EINVAL, "Could not read the audio file " + quotedName(request.input) +
                                        ": " + error.what() + ".");
    }
    AVFormatContext* in = input->get();
    AVStream* stream = nullptr;
    for (unsigned i = 0; i < in->nb_streams && !stream; ++i) {
        if (isSound(in->streams[i]))
            stream = in->streams[i];
    }
    const std::string noAudio = "The file " + quotedName(request.input) + " holds no audio.";
    if (!stream)
        throw PlatformError(EINVAL, noAudio);

    MediaOutput output(request.output, request.format->muxer);
    AudioTranscoder transcoder(*input, stream, output, request.format->codec, request.bitRate);
    output.writeHeader();
    const double timeBase = av_q2d(stream->time_base);
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    ProgressLines progress(stream->duration > 0 && stream->duration != AV_NOPTS_VALUE
                               ? static_cast<double>(stream->duration) * timeBase
                           : in->duration > 0 ? static_cast<double>(in->duration) / AV_TIME_BASE
                                              : 0);
    Packet packet = makePacket();
    while (input->read(packet.get())) {
        if (packet->stream_index == stream->index) {
            if (packet->pts != AV_NOPTS_VALUE)
                progress.at(static_cast<double>(packet->pts - start) * timeBase);
            transcoder.send(packet.get());
        }
        av_packet_unref(packet.get());
    }
    transcoder.finish();
    try {
        output.commit();
    } catch (const EmptyOutput&) {
        // The stream's header promised sound, but not one sample could be decoded.
        throw PlatformError(EINVAL, noAudio);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // An interrupted run still removes its partial output.
    struct sigaction action {};
    action.sa_handler = [](int) { g_interrupted = 1; };
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    av_log_set_level(AV_LOG_QUIET);

    try {
        Request request = parse(std::vector<std::string>(argv + 1, argv + argc));
        convert(request);
        return 0;
    } catch (const qivo::platform::ffmpeg::Cancelled&) {
        std::fprintf(stderr, "The conversion was interrupted.\n");
        return 1;
    } catch (const Usage& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
