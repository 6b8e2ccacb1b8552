#include "platform/media/VideoFrameReader.hpp"

#include "platform/media/MediaDetail.hpp"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/avfilter.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <cmath>

namespace zendry::platform {
namespace {

struct GraphFreer {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using GraphHandle = std::unique_ptr<AVFilterGraph, GraphFreer>;

int swsColourspace(int space) {
    switch (space) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU709;  // untagged pictures are planned as BT.709
    }
}

}  // namespace

struct VideoFrameReader::State {
    media::InputHandle input;
    media::CodecContextHandle decoder;
    int streamIndex = 0;
    AVRational timeBase{};
    Options options;
    media::PacketHandle packet = media::makePacket();
    media::FrameHandle decoded = media::makeFrame();
    media::FrameHandle filtered = media::makeFrame();
    media::FrameHandle output = media::makeFrame();
    media::FrameHandle newest = media::makeFrame();
    media::FrameHandle kept = media::makeFrame();
    double newestSeconds = 0, keptSeconds = 0;
    // The converter and the size/format it was built for.
    media::ScalerHandle scaler;
    int scalerWidth = -1, scalerHeight = -1, scalerFormat = -1;
    GraphHandle graph;
    AVFilterContext* graphIn = nullptr;
    AVFilterContext* graphOut = nullptr;
    int graphWidth = -1, graphHeight = -1, graphFormat = -1;
    bool draining = false;
    bool ended = false;
    std::string failure;

    void fail(int code, const char* what) {
        failure = std::string(what) + ": " + media::errorText(code);
        ended = true;
    }

    // A graph from the decoder's frames to SDR BT.709 (zscale writes planar 4:2:0; convert() interleaves it).
    void buildToneMap(const AVFrame* f) {
        graph.reset(avfilter_graph_alloc());
        if (!graph) throw MediaError("Could not allocate a filter graph", AVERROR(ENOMEM));
        char args[256];
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", f->width,
                      f->height, f->format, timeBase.num, timeBase.den);
        media::check(avfilter_graph_create_filter(&graphIn, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                                  graph.get()),
                     "Could not create the filter input");
        media::check(avfilter_graph_create_filter(&graphOut, avfilter_get_by_name("buffersink"), "out", nullptr,
                                                  nullptr, graph.get()),
                     "Could not create the filter output");
        const std::string range = options.fullRange ? "pc" : "tv";
        const std::string inRange = f->color_range == AVCOL_RANGE_JPEG ? "pc" : "tv";
        const std::string description =
            "zscale=tin=arib-std-b67:pin=bt2020:min=bt2020nc:rin=" + inRange +
            ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
            "zscale=t=bt709:m=bt709:r=" + range + ",format=yuv420p";
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = graphIn;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = graphOut;
        const int parsed = avfilter_graph_parse_ptr(graph.get(), description.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        media::check(parsed, "Could not build the tone-mapping filter");
        media::check(avfilter_graph_config(graph.get(), nullptr), "Could not set up the tone-mapping filter");
        graphWidth = f->width;
        graphHeight = f->height;
        graphFormat = f->format;
    }

    // `f` as NV12 at the first frame's size, in `output`.
    NV12Frame picture(const AVFrame* f, double seconds) {
        if (!f->data[0] || output->width == 0) return {};
        convert(f);
        NV12Frame frame;
        frame.luma = output->data[0];
        frame.lumaStride = output->linesize[0];
        frame.chroma = output->data[1];
        frame.chromaStride = output->linesize[1];
        frame.width = output->width;
        frame.height = output->height;
        frame.seconds = seconds;
        return frame;
    }

    void convert(const AVFrame* f) {
        if (!scaler || f->width != scalerWidth || f->height != scalerHeight || f->format != scalerFormat) {
            scaler.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), output->width,
                                        output->height, AV_PIX_FMT_NV12, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                        nullptr, nullptr));
            if (!scaler) throw MediaError("Could not convert the picture format", AVERROR(EINVAL));
            scalerWidth = f->width;
            scalerHeight = f->height;
            scalerFormat = f->format;
        }
        const int* source = sws_getCoefficients(swsColourspace(f->colorspace));
        const int* target = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(scaler.get(), source, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, target,
                                 options.fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
        media::check(av_frame_make_writable(output.get()), "Could not write the frame buffer");
        sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, output->data, output->linesize);
    }

    // The next decoded frame in `decoded`, or false at the end.
    bool decodeNext() {
        while (!ended) {
            const int got = avcodec_receive_frame(decoder.get(), decoded.get());
            if (got == 0) return true;
            if (got == AVERROR_EOF) {
                ended = true;
                return false;
            }
            if (got != AVERROR(EAGAIN)) {
                fail(got, "Could not decode the picture");
                return false;
            }
            if (draining) {
                ended = true;
                return false;
            }
            const int read = av_read_frame(input.get(), packet.get());
            // Only a clean end of file ends the stream; a cut sample ("partial file") or a packet the
            // demuxer marks corrupt is a damaged source.
            if (read == AVERROR_EOF) {
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (read < 0) {
                fail(read, "Could not read the file");
                return false;
            }
            if (packet->stream_index == streamIndex && (packet->flags & AV_PKT_FLAG_CORRUPT)) {
                av_packet_unref(packet.get());
                fail(AVERROR_INVALIDDATA, "Could not read the file");
                return false;
            }
            if (packet->stream_index == streamIndex) {
                const int sent = avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    fail(sent, "Could not decode the picture");
                    return false;
                }
            } else {
                av_packet_unref(packet.get());
            }
        }
        return false;
    }
};

VideoFrameReader::VideoFrameReader(const std::filesystem::path& file, const Options& options)
    : state_(std::make_unique<State>()) {
    av_log_set_level(AV_LOG_QUIET);
    auto& s = *state_;
    s.options = options;
    s.input = media::openInput(file);
    if (options.streamIndex < 0 || options.streamIndex >= static_cast<int>(s.input->nb_streams))
        throw MediaError("No such stream", AVERROR_STREAM_NOT_FOUND);
    s.streamIndex = options.streamIndex;
    for (unsigned i = 0; i < s.input->nb_streams; ++i)
        s.input->streams[i]->discard = static_cast<int>(i) == s.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* stream = s.input->streams[s.streamIndex];
    s.timeBase = stream->time_base;
    s.decoder = media::openDecoder(stream);
}

VideoFrameReader::~VideoFrameReader() = default;

std::optional<FrameTime> VideoFrameReader::next() {
    auto& s = *state_;
    av_frame_unref(s.kept.get());
    av_frame_move_ref(s.kept.get(), s.newest.get());
    s.keptSeconds = s.newestSeconds;
    while (true) {
        if (s.options.toneMapHLG && s.graph) {
            const int got = av_buffersink_get_frame(s.graphOut, s.filtered.get());
            if (got >= 0) break;
            if (got != AVERROR(EAGAIN) && got != AVERROR_EOF) {
                s.fail(got, "Could not tone-map the picture");
                return std::nullopt;
            }
            if (got == AVERROR_EOF) return std::nullopt;
        }
        if (!s.decodeNext()) {
            if (s.options.toneMapHLG && s.graph && s.failure.empty() && s.graphIn) {
                if (av_buffersrc_add_frame(s.graphIn, nullptr) < 0) return std::nullopt;
                s.graphIn = nullptr;
                continue;
            }
            return std::nullopt;
        }
        if (!s.options.toneMapHLG) {
            av_frame_unref(s.filtered.get());
            av_frame_move_ref(s.filtered.get(), s.decoded.get());
            break;
        }
        if (!s.graph || s.decoded->width != s.graphWidth || s.decoded->height != s.graphHeight ||
            s.decoded->format != s.graphFormat)
            s.buildToneMap(s.decoded.get());
        if (!s.graphIn) return std::nullopt;
        const int added = av_buffersrc_add_frame_flags(s.graphIn, s.decoded.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
        av_frame_unref(s.decoded.get());
        if (added < 0) {
            s.fail(added, "Could not tone-map the picture");
            return std::nullopt;
        }
    }
    AVFrame* f = s.filtered.get();
    const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    s.newestSeconds = media::seconds(pts, s.options.toneMapHLG ? av_buffersink_get_time_base(s.graphOut) : s.timeBase);
    av_frame_move_ref(s.newest.get(), f);
    if (s.output->width == 0) {
        s.output->format = AV_PIX_FMT_NV12;
        s.output->width = s.newest->width;
        s.output->height = s.newest->height;
        media::check(av_frame_get_buffer(s.output.get(), 0), "Could not allocate the frame buffer");
    }
    return FrameTime{s.newestSeconds, s.output->width, s.output->height};
}

NV12Frame VideoFrameReader::latest() { return state_->picture(state_->newest.get(), state_->newestSeconds); }
NV12Frame VideoFrameReader::held() { return state_->picture(state_->kept.get(), state_->keptSeconds); }

bool VideoFrameReader::failed() const { return !state_->failure.empty(); }
std::string VideoFrameReader::failure() const { return state_->failure; }
void VideoFrameReader::cancel() { state_->ended = true; }

struct NV12Scaler::State {
    media::ScalerHandle scaler;
    int sourceHeight = 0;
};

NV12Scaler::NV12Scaler(int sourceWidth, int sourceHeight, int width, int height) : state_(std::make_unique<State>()) {
    state_->scaler.reset(sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_NV12, width, height, AV_PIX_FMT_NV12,
                                        SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!state_->scaler) throw MediaError("Could not set up the picture scaler", AVERROR(EINVAL));
    state_->sourceHeight = sourceHeight;
}

NV12Scaler::~NV12Scaler() = default;

void NV12Scaler::scale(const uint8_t* luma, int lumaStride, const uint8_t* chroma, int chromaStride, uint8_t* toLuma,
                       int toLumaStride, uint8_t* toChroma, int toChromaStride) {
    const uint8_t* const source[4] = {luma, chroma, nullptr, nullptr};
    const int sourceStrides[4] = {lumaStride, chromaStride, 0, 0};
    uint8_t* const target[4] = {toLuma, toChroma, nullptr, nullptr};
    const int targetStrides[4] = {toLumaStride, toChromaStride, 0, 0};
    sws_scale(state_->scaler.get(), source, sourceStrides, 0, state_->sourceHeight, target, targetStrides);
}

}  // namespace zendry::platform
