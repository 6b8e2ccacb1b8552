#pragma once

// Shared by the files of platform/media: the libavfilter graph that turns an HDR picture (HLG or PQ,
// BT.2020) into SDR BT.709 4:2:0.

#include <cstdint>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
}

#include <memory>

namespace zendry::platform::media {

class ToneMapGraph {
public:
    // `transfer`: the source's AVColorTransferCharacteristic (HLG or PQ); `fullRange`: the range written.
    // Built for the size and format of `first`; throws MediaError when the graph cannot be set up. With a
    // `width` and `height` the pictures come out at that size, scaled (Lanczos) before the tone mapping, whose
    // floating-point pictures are then no larger than the output: at 8K they would be 400 MB each.
    ToneMapGraph(const AVFrame* first, AVRational timeBase, int transfer, bool fullRange, int width = 0,
                 int height = 0);
    ~ToneMapGraph();
    ToneMapGraph(const ToneMapGraph&) = delete;
    ToneMapGraph& operator=(const ToneMapGraph&) = delete;

    // True when a frame of this size and format can go through this graph.
    bool fits(const AVFrame* frame) const;
    // Adds a frame (kept by reference); nullptr drains. Returns FFmpeg's code.
    int add(AVFrame* frame);
    // Takes the next mapped frame into `out`: 0, AVERROR(EAGAIN) or AVERROR_EOF, or another error.
    int take(AVFrame* out);
    AVRational outputTimeBase() const;

private:
    struct Graph;
    std::unique_ptr<Graph> graph_;
};

}  // namespace zendry::platform::media
