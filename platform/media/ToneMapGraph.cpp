/*
 * Builds a libavfilter chain from a buffer source through zscale and tonemap to a buffer sink,
 * then lets the caller push frames in and pull mapped ones out. The constructor does all the setup
 * from one sample frame, so the other methods only use the finished graph. One added frame need
 * not yield a picture at once: the caller alternates add and take, and after a null frame takes
 * until the end code.
 */
#include "platform/media/ToneMapGraph.hpp"

#include "platform/media/MediaDetail.hpp"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <string>

namespace zendry::platform::media {

struct ToneMapGraph::Graph {
    struct Freer {
        // Freeing the graph also frees its filter contexts, so `in` and `out` are plain borrowed
        // pointers.
        void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
    };
    std::unique_ptr<AVFilterGraph, Freer> graph;
    AVFilterContext* in = nullptr;
    AVFilterContext* out = nullptr;
    int width = 0, height = 0, format = 0;
};

ToneMapGraph::ToneMapGraph(const AVFrame* f, AVRational timeBase, int transfer, bool fullRange, int width,
                           int height)
    : graph_(std::make_unique<Graph>()) {
    auto& g = *graph_;
    g.graph.reset(avfilter_graph_alloc());
    if (!g.graph) throw MediaError("Could not allocate a filter graph", AVERROR(ENOMEM));
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", f->width,
                  f->height, f->format, timeBase.num, timeBase.den);
    check(avfilter_graph_create_filter(&g.in, avfilter_get_by_name("buffer"), "in", args, nullptr, g.graph.get()),
          "Could not create the filter input");
    check(avfilter_graph_create_filter(&g.out, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       g.graph.get()),
          "Could not create the filter output");
    // Every transfer other than PQ is read as HLG, and below, a range not marked full, unspecified
    // included, as limited.
    const std::string tin = transfer == AVCOL_TRC_SMPTE2084 ? "smpte2084" : "arib-std-b67";
    const std::string inRange = f->color_range == AVCOL_RANGE_JPEG ? "pc" : "tv";
    // Both sizes must be positive: 1920 and 1080 for a 3840x2160 frame add
    // ":w=1920:h=1080:filter=lanczos", but 1920 and 0 leave the size alone.
    const bool resized = width > 0 && height > 0 && (width != f->width || height != f->height);
    const std::string size =
        resized ? ":w=" + std::to_string(width) + ":h=" + std::to_string(height) + ":filter=lanczos" : "";
    // Tone mapping needs linear light, hence float RGB first; the BT.709 curve and matrix come
    // back only after it.
    const std::string description = "zscale=tin=" + tin + ":pin=bt2020:min=bt2020nc:rin=" + inRange + size +
                                    ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                                    "zscale=t=bt709:m=bt709:r=" +
                                    std::string(fullRange ? "pc" : "tv") + ",format=yuv420p";
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        throw MediaError("Could not allocate the filter ends", AVERROR(ENOMEM));
    }
    // The ends are named from the outside: the source's output feeds the chain's open input. The
    // names are duplicated because avfilter_inout_free frees them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = g.in;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = g.out;
    const int parsed = avfilter_graph_parse_ptr(g.graph.get(), description.c_str(), &inputs, &outputs, nullptr);
    // Freed before the result is checked, since check may throw.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    check(parsed, "Could not build the tone-mapping filter");
    check(avfilter_graph_config(g.graph.get(), nullptr), "Could not set up the tone-mapping filter");
    g.width = f->width;
    g.height = f->height;
    g.format = f->format;
}

ToneMapGraph::~ToneMapGraph() = default;

bool ToneMapGraph::fits(const AVFrame* f) const {
    return f->width == graph_->width && f->height == graph_->height && f->format == graph_->format;
}

int ToneMapGraph::add(AVFrame* frame) {
    // KEEP_REF leaves the caller's own reference intact, so the caller still has to unref its
    // frame.
    return av_buffersrc_add_frame_flags(graph_->in, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
}

int ToneMapGraph::take(AVFrame* out) { return av_buffersink_get_frame(graph_->out, out); }

AVRational ToneMapGraph::outputTimeBase() const { return av_buffersink_get_time_base(graph_->out); }

}  // namespace zendry::platform::media
