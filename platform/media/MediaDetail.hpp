#pragma once

// Shared by the files of platform/media and by nothing else: one owning handle per FFmpeg resource and the
// check that turns a failed FFmpeg call into a MediaError on the spot.

#include "platform/media/FormatContext.hpp"
#include "platform/media/MediaError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <memory>
#include <string>

namespace zendry::platform::media {

// FFmpeg's text for an error code: "End of file", "Invalid data found when processing input".
inline std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Returns a non-negative result; throws MediaError "<what>: <FFmpeg's text>" for a negative one.
inline int check(int result, const char* what) {
    if (result < 0) throw MediaError(std::string(what) + ": " + errorText(result), result);
    return result;
}

struct CodecContextFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

using InputHandle = FormatContext;
using CodecContextHandle = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FrameHandle = std::unique_ptr<AVFrame, FrameFreer>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerHandle = std::unique_ptr<SwsContext, ScalerFreer>;
using ResamplerHandle = std::unique_ptr<SwrContext, ResamplerFreer>;

inline FrameHandle makeFrame() {
    FrameHandle f(av_frame_alloc());
    if (!f) throw MediaError("Could not allocate a frame", AVERROR(ENOMEM));
    return f;
}
inline PacketHandle makePacket() {
    PacketHandle p(av_packet_alloc());
    if (!p) throw MediaError("Could not allocate a packet", AVERROR(ENOMEM));
    return p;
}

// Opens a file and reads its stream facts; `interrupt` (optional) lets a caller stop a blocked read.
inline InputHandle openInput(const std::filesystem::path& path, const AVIOInterruptCB* interrupt = nullptr,
                             const char* onlyFormats = nullptr) {
    return FormatContext::openReading(path, interrupt, onlyFormats);
}

// The one demuxer of MP4, MOV and M4V files.
inline constexpr const char* kMovieFormats = "mov";

// A decoder for one stream, threads on; `threads` 0 lets FFmpeg choose.
inline CodecContextHandle openDecoder(const AVStream* stream, int threads = 0) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw MediaError("No decoder for the stream", AVERROR_DECODER_NOT_FOUND);
    CodecContextHandle context(avcodec_alloc_context3(codec));
    if (!context) throw MediaError("Could not allocate a decoder", AVERROR(ENOMEM));
    check(avcodec_parameters_to_context(context.get(), stream->codecpar), "Could not set up the decoder");
    context->thread_count = threads;
    context->pkt_timebase = stream->time_base;
    check(avcodec_open2(context.get(), codec, nullptr), "Could not open the decoder");
    return context;
}

// Every stream but `index` discarded, so the demuxer hands out only its packets.
inline void keepOnlyStream(AVFormatContext* input, int index) {
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

// The best stream of that type, alone (keepOnlyStream).
inline int onlyStream(AVFormatContext* input, AVMediaType type, const char* missing) {
    const int index = check(av_find_best_stream(input, type, -1, -1, nullptr, 0), missing);
    keepOnlyStream(input, index);
    return index;
}

// The libswscale colour matrix of an FFmpeg colour space; untagged pictures count as BT.709.
inline int swsColourspace(int space) {
    switch (space) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU709;
    }
}

// The next decoded frame of one stream for a player, in `frame`; false at the end of the stream. Packets of
// other streams are passed over; a damaged packet is concealed by the decoder, as players do; any other
// failure throws MediaError. `draining` is the caller's (false again after a seek); `lastDts`, when given,
// gets the decode time of each packet sent.
inline bool decodeNextFrame(AVFormatContext* input, AVCodecContext* decoder, int streamIndex, AVPacket* packet,
                            AVFrame* frame, bool& draining, const char* decodeFailure, int64_t* lastDts = nullptr) {
    while (true) {
        const int got = avcodec_receive_frame(decoder, frame);
        if (got == 0) return true;
        if (got == AVERROR_EOF) return false;
        if (got != AVERROR(EAGAIN)) check(got, decodeFailure);
        if (draining) return false;
        const int read = av_read_frame(input, packet);
        if (read == AVERROR_EOF) {
            draining = true;
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        check(read, "Could not read the file");
        if (packet->stream_index == streamIndex) {
            if (lastDts && packet->dts != AV_NOPTS_VALUE) *lastDts = packet->dts;
            const int sent = avcodec_send_packet(decoder, packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet);
                check(sent, decodeFailure);
            }
        }
        av_packet_unref(packet);
    }
}

inline double seconds(int64_t ticks, AVRational base) {
    if (ticks == AV_NOPTS_VALUE || base.den == 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(ticks) * av_q2d(base);
}

}  // namespace zendry::platform::media
