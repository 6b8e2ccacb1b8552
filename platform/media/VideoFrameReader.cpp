#include "platform/media/VideoFrameReader.hpp"

#include "platform/media/MediaDetail.hpp"
#include "platform/media/ToneMapGraph.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace zendry::platform {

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
    // HLG to SDR BT.709 (zscale writes planar 4:2:0; picture() interleaves it); drained at the end.
    std::unique_ptr<media::ToneMapGraph> toneMap;
    bool toneMapDrained = false;
    bool draining = false;
    bool ended = false;
    std::string failure;

    void fail(int code, const char* what) {
        failure = std::string(what) + ": " + media::errorText(code);
        ended = true;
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
            const bool resized = f->width != output->width || f->height != output->height;
            scaler.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), output->width,
                                        output->height, AV_PIX_FMT_NV12,
                                        resized ? SWS_LANCZOS : SWS_BICUBIC, nullptr, nullptr,
                                        nullptr));
            if (!scaler) throw MediaError("Could not convert the picture format", AVERROR(EINVAL));
            scalerWidth = f->width;
            scalerHeight = f->height;
            scalerFormat = f->format;
        }
        const int* source = sws_getCoefficients(media::swsColourspace(f->colorspace));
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

namespace {

// Pictures in flight: each frame thread holds about two of them on top of the decoder's own references, so
// FFmpeg's choice (a thread per processor, up to 16) held 610 MB for a 4K source on a 15-core machine and
// well over a gigabyte for 8K. Threads are cut so that their pictures stay within this budget (8 threads
// for 4K); 1080p and smaller keep them all.
constexpr int64_t kThreadPictureBudget = 96LL << 20;
constexpr int kMostAutoThreads = 16;

}  // namespace

int decodeThreads(int width, int height, int pixelFormat) {
    const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(pixelFormat), width, height, 1);
    if (bytes <= 0) return 0;
    const int64_t fit = kThreadPictureBudget / bytes;
    return fit >= kMostAutoThreads ? 0 : static_cast<int>(std::max<int64_t>(fit, 1));
}

VideoFrameReader::VideoFrameReader(const std::filesystem::path& file, const Options& options)
    : state_(std::make_unique<State>()) {
    av_log_set_level(AV_LOG_QUIET);
    auto& s = *state_;
    s.options = options;
    s.input = media::openInput(file, nullptr, media::kMovieFormats);
    if (options.streamIndex < 0 || options.streamIndex >= static_cast<int>(s.input->nb_streams))
        throw MediaError("No such stream", AVERROR_STREAM_NOT_FOUND);
    s.streamIndex = options.streamIndex;
    media::keepOnlyStream(s.input.get(), s.streamIndex);
    const AVStream* stream = s.input->streams[s.streamIndex];
    s.timeBase = stream->time_base;
    s.decoder = media::openDecoder(
        stream, decodeThreads(stream->codecpar->width, stream->codecpar->height, stream->codecpar->format));
}

VideoFrameReader::~VideoFrameReader() = default;

std::optional<FrameTime> VideoFrameReader::next() {
    auto& s = *state_;
    av_frame_unref(s.kept.get());
    av_frame_move_ref(s.kept.get(), s.newest.get());
    s.keptSeconds = s.newestSeconds;
    while (true) {
        if (s.options.toneMapHLG && s.toneMap) {
            const int got = s.toneMap->take(s.filtered.get());
            if (got >= 0) break;
            if (got != AVERROR(EAGAIN) && got != AVERROR_EOF) {
                s.fail(got, "Could not tone-map the picture");
                return std::nullopt;
            }
            if (got == AVERROR_EOF) return std::nullopt;
        }
        if (!s.decodeNext()) {
            if (s.options.toneMapHLG && s.toneMap && s.failure.empty() && !s.toneMapDrained) {
                if (s.toneMap->add(nullptr) < 0) return std::nullopt;
                s.toneMapDrained = true;
                continue;
            }
            return std::nullopt;
        }
        if (!s.options.toneMapHLG) {
            av_frame_unref(s.filtered.get());
            av_frame_move_ref(s.filtered.get(), s.decoded.get());
            break;
        }
        if (!s.toneMap || !s.toneMap->fits(s.decoded.get())) {
            s.toneMap = std::make_unique<media::ToneMapGraph>(s.decoded.get(), s.timeBase, AVCOL_TRC_ARIB_STD_B67,
                                                              s.options.fullRange, s.options.width, s.options.height);
            s.toneMapDrained = false;
        }
        if (s.toneMapDrained) return std::nullopt;
        const int added = s.toneMap->add(s.decoded.get());
        av_frame_unref(s.decoded.get());
        if (added < 0) {
            s.fail(added, "Could not tone-map the picture");
            return std::nullopt;
        }
    }
    AVFrame* f = s.filtered.get();
    const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    s.newestSeconds = media::seconds(pts, s.options.toneMapHLG ? s.toneMap->outputTimeBase() : s.timeBase);
    av_frame_move_ref(s.newest.get(), f);
    if (s.output->width == 0) {
        s.output->format = AV_PIX_FMT_NV12;
        s.output->width = s.options.width > 0 ? s.options.width : s.newest->width;
        s.output->height = s.options.height > 0 ? s.options.height : s.newest->height;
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
