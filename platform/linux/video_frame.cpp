/*
 * Gives a small upright RGBA picture of a video's first frame, or an empty bitmap when none can be
 * made. firstVideoFrame opens the file, picks its best video stream and opens a decoder for it.
 * decodeFirst feeds that decoder packets until one frame comes out. The frame is then scaled to
 * the shown size, converted to RGBA, and turned by turned() to match any rotation stored with the
 * stream. Any std::exception raised along the way also ends in an empty bitmap.
 */
#include "platform/video_frame.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>

#include "platform/input_file.h"
#include "platform/linux/media_transcoders.h"

namespace qivo::platform {

namespace {

// Enough packets to reach the first picture of any real file; a damaged one stops here.
constexpr int maxPackets = 4096;

// The first decoded frame of stream `index`, or nothing.
media::Frame decodeFirst(AVFormatContext* format, int index, AVCodecContext* decoder) {
    media::Packet packet = media::makePacket();
    media::Frame frame = media::makeFrame();
    // Packets of other streams are read and dropped, so the count covers every stream in the file.
    for (int read = 0; read < maxPackets; ++read) {
        const int status = av_read_frame(format, packet.get());
        if (status < 0) {
            // At the end of the file, a null packet flushes the decoder, which may still hold a
            // frame it needs no more input to give out.
            avcodec_send_packet(decoder, nullptr);  // drain what the decoder holds
            return avcodec_receive_frame(decoder, frame.get()) == 0 ? std::move(frame)
                                                                    : media::Frame();
        }
        const bool ours = packet->stream_index == index;
        // A refused packet ends the search; the packet is unreferenced first so nothing it holds
        // stays allocated.
        if (ours && avcodec_send_packet(decoder, packet.get()) < 0) {
            av_packet_unref(packet.get());
            return {};
        }
        av_packet_unref(packet.get());
        // A decoder that needs more input answers with a non-zero status here, and reading simply
        // goes on.
        if (ours && avcodec_receive_frame(decoder, frame.get()) == 0)
            return frame;
    }
    return {};
}

// The bitmap turned clockwise by a quarter turn `quarters` times.
Bitmap turned(const Bitmap& in, int quarters) {
    // Normalises any count, negative too, into 0..3; for example -3 gives ((-3 % 4) + 4) % 4 = 1.
    quarters = ((quarters % 4) + 4) % 4;
    if (quarters == 0)
        return in;
    const bool swap = quarters % 2 == 1;
    // Odd turns swap the sides, so a 2×1 bitmap becomes 1×2.
    Bitmap out{swap ? in.height : in.width, swap ? in.width : in.height, {}};
    out.rgba.resize(in.rgba.size());
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            int tx = x, ty = y;
            // One clockwise turn sends (x, y) to (height-1-y, x): in a 2×1 bitmap, pixel (1, 0)
            // lands at (0, 1), the bottom of the 1×2 result.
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

}  // namespace

Bitmap firstVideoFrame(const std::string& path, int maxSize) {
    try {
        media::MediaInput input{InputFile(path)};
        AVFormatContext* format = input.get();
        const AVCodec* codec = nullptr;
        // The decoder found for the stream comes back through `codec`.
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (index < 0 || !codec)
            return {};
        const AVStream* stream = format->streams[index];
        media::CodecContext decoder(avcodec_alloc_context3(codec));
        if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
            avcodec_open2(decoder.get(), codec, nullptr) < 0)
            return {};
        const media::Frame frame = decodeFirst(format, index, decoder.get());
        // A frame with no size cannot be scaled, so it gives an empty result.
        if (!frame || frame->width <= 0 || frame->height <= 0)
            return {};

        // The shown size: pixels stretched by their aspect, then fitted into maxSize.
        const AVRational aspect =
            av_guess_sample_aspect_ratio(format, const_cast<AVStream*>(stream), frame.get());
        double width = frame->width, height = frame->height;
        if (aspect.num > 0 && aspect.den > 0)
            width *= av_q2d(aspect);
        // Worked example with a frame of 720×576, an aspect of 16/15 and a maxSize of 256: the
        // width becomes 768, factor = min(1, 0.333, 0.444), and the result is 256×192. The 1.0
        // keeps small frames from being enlarged.
        const double factor = std::min({1.0, maxSize / width, maxSize / height});
        const int outWidth = std::max(1, static_cast<int>(std::lround(width * factor)));
        const int outHeight = std::max(1, static_cast<int>(std::lround(height * factor)));

        // The scaler reads the frame at its stored size and writes the stretched, fitted size, so
        // aspect correction and shrinking happen in one pass.
        std::unique_ptr<SwsContext, media::SwsFree> scaler(sws_getContext(
            frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), outWidth,
            outHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler)
            return {};
        Bitmap bitmap{outWidth, outHeight,
                      std::vector<std::uint8_t>(static_cast<size_t>(outWidth) * outHeight * 4)};
        std::uint8_t* planes[4] = {bitmap.rgba.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {outWidth * 4, 0, 0, 0};
        // sws_scale answers the number of rows it wrote; anything short of outHeight is treated as
        // failure.
        if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes,
                      strides) != outHeight)
            return {};

        // A stored rotation (phones record upright video this way) is counter-clockwise.
        if (const auto* matrix = reinterpret_cast<const std::int32_t*>(
                av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
            // NaN means the matrix holds no plain rotation, and the bitmap is then left as it is.
            const double degrees = av_display_rotation_get(matrix);
            if (!std::isnan(degrees))
                bitmap = turned(bitmap, static_cast<int>(std::lround(-degrees / 90.0)));
        }
        return bitmap;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace qivo::platform
