#include "platform/media/VideoFrameReader.hpp"

#include "platform/media/MediaDetail.hpp"
#include "platform/media/ToneMapGraph.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

namespace zendry::platform {
namespace {

// Packets read ahead of the decoder while frames may be left out: the time of the frame after a packet's
// is then known before the packet is sent (with B-frames it was mostly sent before it).
constexpr size_t kLookAhead = 8;

// The length field size of an MP4-style (avcC) H.264 stream, 0 for any other form.
int nalLengthSize(const AVCodecParameters* p) {
    if (p->codec_id != AV_CODEC_ID_H264 || !p->extradata || p->extradata_size < 7 || p->extradata[0] != 1) return 0;
    const int size = (p->extradata[4] & 3) + 1;
    return size == 3 ? 0 : size;
}

// Every slice of the packet is of a non-reference picture (nal_ref_idc 0): no other picture is predicted
// from it, so the decoder can pass over it and decode every other frame the same. False for a packet
// whose length fields do not walk it exactly, or that holds no slice.
bool nonReference(const AVPacket* p, int lengthSize) {
    bool slices = false;
    for (int at = 0; at < p->size;) {
        if (p->size - at < lengthSize + 1) return false;
        uint32_t length = 0;
        for (int i = 0; i < lengthSize; ++i) length = (length << 8) | p->data[at + i];
        at += lengthSize;
        if (length < 1 || length > static_cast<uint32_t>(p->size - at)) return false;
        const uint8_t header = p->data[at];
        const int type = header & 0x1f;
        if (type >= 1 && type <= 5) {
            if ((header >> 5) & 3) return false;
            slices = true;
        }
        at += static_cast<int>(length);
    }
    return slices;
}

}  // namespace

struct VideoFrameReader::State {
    media::InputHandle input;
    media::CodecContextHandle decoder;
    int streamIndex = 0;
    AVRational timeBase{};
    Options options;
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
    bool finished = false;  // the decoder gave its last frame
    std::string failure;

    // Leaving out frames (Options::unseen). Packets read, each with its read result (0, or the end or
    // error that stopped reading, given when it reaches the front as reading it once did).
    struct Ahead {
        media::PacketHandle packet;
        int error = 0;
    };
    std::deque<Ahead> ahead;
    bool readEnded = false;
    int lengthSize = 0;
    bool tracking = false;     // packet times are followed: frames may be left out
    bool firstOut = false;     // a frame came out: slots are laid from it
    int64_t lastOut = 0;       // the time of the newest decoded frame
    std::set<int64_t> known;   // packet times whose frames have neither come out nor been found left out
    std::set<int64_t> asked;   // of them, those sent to be left out
    bool anyAsked = false;
    std::deque<int64_t> leftOut;  // frames found left out, given before `waiting`
    media::FrameHandle waiting = media::makeFrame();
    bool skipFailed = false;
    int64_t leftOutGiven = 0;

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
            if (got == AVERROR_EOF || (got == AVERROR(EAGAIN) && draining)) {
                ended = true;
                finished = true;
                return false;
            }
            if (got != AVERROR(EAGAIN)) {
                fail(got, "Could not decode the picture");
                return false;
            }
            if (!sendNext()) return false;
        }
        return false;
    }

    // Reads packets of the stream until `depth` wait beyond the front or reading ended.
    void readAhead(size_t depth) {
        while (!readEnded && ahead.size() <= depth) {
            auto p = media::makePacket();
            const int read = av_read_frame(input.get(), p.get());
            // Only a clean end of file ends the stream; a cut sample ("partial file") or a packet the
            // demuxer marks corrupt is a damaged source.
            if (read < 0 || (p->stream_index == streamIndex && (p->flags & AV_PKT_FLAG_CORRUPT))) {
                ahead.push_back({nullptr, read < 0 ? read : AVERROR_INVALIDDATA});
                readEnded = true;
                break;
            }
            if (p->stream_index != streamIndex) continue;
            if (tracking && !(p->flags & AV_PKT_FLAG_DISCARD)) {
                if (p->pts == AV_NOPTS_VALUE || !known.insert(p->pts).second) mismatch();
            }
            ahead.push_back({std::move(p), 0});
        }
    }

    // Sends the next packet to the decoder (the end of the stream at the end); false after a failure.
    bool sendNext() {
        readAhead(tracking ? kLookAhead : 0);
        Ahead next = std::move(ahead.front());
        ahead.pop_front();
        if (next.error == AVERROR_EOF) {
            draining = true;
            avcodec_send_packet(decoder.get(), nullptr);
            return true;
        }
        if (next.error) {
            fail(next.error, "Could not read the file");
            return false;
        }
        const bool leave = tracking && mayLeaveOut(next.packet.get());
        if (leave) {
            asked.insert(next.packet->pts);
            anyAsked = true;
        }
        decoder->skip_frame = leave ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        const int sent = avcodec_send_packet(decoder.get(), next.packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            fail(sent, "Could not decode the picture");
            return false;
        }
        return true;
    }

    // A packet whose frame no slot shows (judged against the nearest later frame known) and that no
    // other frame is predicted from.
    bool mayLeaveOut(const AVPacket* p) const {
        if (!firstOut || (p->flags & (AV_PKT_FLAG_KEY | AV_PKT_FLAG_DISCARD)) || p->pts <= lastOut) return false;
        const auto later = known.upper_bound(p->pts);
        if (later == known.end() || !nonReference(p, lengthSize)) return false;
        return options.unseen(media::seconds(p->pts, timeBase), media::seconds(*later, timeBase));
    }

    // The decoder's order disagrees with the packets' times: follow them no longer, and when frames were
    // left out, stop reading (what was given may differ from the stream decoded whole).
    void mismatch() {
        tracking = false;
        known.clear();
        asked.clear();
        leftOut.clear();
        if (anyAsked) {
            skipFailed = true;
            ended = true;
        }
    }

    // A decoded frame must be the earliest frame still expected; the asked-out frames before it were left out.
    void arrived(const AVFrame* f) {
        if (!tracking) return;
        const int64_t t = f->best_effort_timestamp;
        if (t == AV_NOPTS_VALUE || t != f->pts) return mismatch();
        if (!firstOut) {
            // Frames before the first one out (a leading picture without its references) are never given.
            firstOut = true;
            known.erase(known.begin(), known.lower_bound(t));
        }
        while (!known.empty() && *known.begin() < t) {
            const int64_t early = *known.begin();
            if (!asked.erase(early)) return mismatch();
            leftOut.push_back(early);
            known.erase(known.begin());
        }
        if (known.empty() || *known.begin() != t) return mismatch();
        known.erase(known.begin());
        asked.erase(t);
        lastOut = t;
    }

    // At the clean end every frame still expected must have been left out.
    void drained() {
        if (!tracking) return;
        for (const int64_t t : known)
            if (!asked.count(t)) return mismatch();
        leftOut.insert(leftOut.end(), known.begin(), known.end());
        known.clear();
        asked.clear();
    }

    FrameTime giveLeftOut() {
        const int64_t t = leftOut.front();
        leftOut.pop_front();
        ++leftOutGiven;
        av_frame_unref(newest.get());
        newestSeconds = media::seconds(t, timeBase);
        return FrameTime{newestSeconds, output->width, output->height, true};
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
    s.lengthSize = nalLengthSize(stream->codecpar);
    s.tracking = options.unseen && !options.toneMapHLG && s.lengthSize > 0;
}

VideoFrameReader::~VideoFrameReader() = default;

std::optional<FrameTime> VideoFrameReader::next() {
    auto& s = *state_;
    av_frame_unref(s.kept.get());
    av_frame_move_ref(s.kept.get(), s.newest.get());
    s.keptSeconds = s.newestSeconds;
    if (s.skipFailed) return std::nullopt;
    if (!s.leftOut.empty()) return s.giveLeftOut();
    bool waited = false;
    if (s.waiting->buf[0]) {
        av_frame_unref(s.filtered.get());
        av_frame_move_ref(s.filtered.get(), s.waiting.get());
        waited = true;
    }
    while (!waited) {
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
            if (s.finished) s.drained();
            if (!s.leftOut.empty()) return s.giveLeftOut();
            return std::nullopt;
        }
        if (!s.options.toneMapHLG) {
            s.arrived(s.decoded.get());
            if (s.skipFailed) return std::nullopt;
            if (!s.leftOut.empty()) {
                av_frame_move_ref(s.waiting.get(), s.decoded.get());
                return s.giveLeftOut();
            }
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
bool VideoFrameReader::skipFailed() const { return state_->skipFailed; }
int64_t VideoFrameReader::leftOutFrames() const { return state_->leftOutGiven; }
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
