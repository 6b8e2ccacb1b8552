/*
 * Turns the packets of one video stream into a current frame and converts that frame to BGRA
 * pixels. Each step goes through advance(), which decodes into `incoming`, passes HDR pictures
 * through the tone mapper into `mapped` and moves the result into `current`. Seeks first check
 * whether the current frame already covers the target, then reposition the demuxer, reset the
 * decoder and step forward through the same advance(). All of this works on one State without a
 * lock, so calls on one reader must not overlap.
 */
#include "platform/media/VideoReader.hpp"

#include "platform/media/MediaDetail.hpp"
#include "platform/media/ToneMapGraph.hpp"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

#include <cmath>
#include <optional>
#include <vector>

namespace zendry::platform {
namespace {

constexpr AVRational kMicroseconds{1, 1'000'000};

// Clockwise quarter turns of a display matrix; FFmpeg's angle counts anticlockwise.
int quarterTurnsOf(const AVStream* stream) {
    for (int i = 0; i < stream->nb_side_data; ++i) {
        const AVPacketSideData& d = stream->side_data[i];
        // A display matrix is nine 32-bit integers, so a shorter block cannot be read as one and
        // is passed over.
        if (d.type != AV_PKT_DATA_DISPLAYMATRIX || d.size < 9 * sizeof(int32_t)) continue;
        const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(d.data));
        if (!std::isfinite(angle)) return 0;
        // An angle of -90 gives 1 turn. An angle of 90 gives -1, whose remainder is negative in
        // C++, so 4 is added before the second modulo and the result is 3.
        const long turns = std::lround(-angle / 90.0);
        return static_cast<int>(((turns % 4) + 4) % 4);
    }
    return 0;
}

}  // namespace

struct VideoReader::State {
    media::InputHandle input;
    media::CodecContextHandle decoder;
    AVStream* stream = nullptr;
    int streamIndex = 0;
    int turns = 0;
    bool hdr = false;
    int transfer = 0;
    // Microseconds for one frame at 30 fps, kept when the stream states no usable rate.
    int64_t nominal = 33'333;
    media::PacketHandle packet = media::makePacket();
    media::FrameHandle incoming = media::makeFrame();
    media::FrameHandle mapped = media::makeFrame();
    // Replaced only once the next picture is decoded and tone-mapped, so the end of the stream or
    // a failure in advance() leaves the former frame intact.
    media::FrameHandle current = media::makeFrame();
    bool hasFrame = false;
    int64_t frameTime = 0;
    int64_t frameDuration = 0;
    // In the stream's time base. land() compares it with index entries to tell whether a keyframe
    // has already been read.
    int64_t lastPacketDts = AV_NOPTS_VALUE;
    bool draining = false;
    bool ended = false;
    std::unique_ptr<media::ToneMapGraph> toneMap;
    media::ScalerHandle scaler;
    // Source width, height and pixel format, then target width and height, of the scaler in use;
    // -1 matches no real frame, so the first conversion builds one.
    int scalerKey[5] = {-1, -1, -1, -1, -1};
    std::vector<uint8_t> unturned;

    int64_t toStream(int64_t us) const { return av_rescale_q(us, kMicroseconds, stream->time_base); }
    int64_t fromStream(int64_t ts) const { return av_rescale_q(ts, stream->time_base, kMicroseconds); }

    // One decoded picture in `incoming`; false at the end of the stream.
    bool decodeOne() {
        if (ended) return false;
        if (media::decodeNextFrame(input.get(), decoder.get(), streamIndex, packet.get(), incoming.get(), draining,
                                   "Could not decode the picture", &lastPacketDts))
            return true;
        ended = true;
        return false;
    }

    // The next frame made current, tone-mapped when needed.
    bool advance() {
        if (!decodeOne()) return false;
        AVFrame* picture = incoming.get();
        // The constructor checked the size in the stream's parameters, but a decoded frame carries
        // its own, which can change in mid-stream.
        if (!VideoReader::sizeAllowed(picture->width, picture->height))
            throw MediaError("Could not decode the picture: size out of range", AVERROR_INVALIDDATA);
        // The time and duration are taken before tone mapping, because that path unrefs this frame
        // and so resets its fields.
        const int64_t pts = picture->best_effort_timestamp != AV_NOPTS_VALUE ? picture->best_effort_timestamp
                                                                              : picture->pts;
        const int64_t duration = picture->pkt_duration > 0 ? fromStream(picture->pkt_duration) : nominal;
        if (hdr) {
            // The graph is built on the first HDR frame, after each seek, and whenever a frame no
            // longer fits the existing one.
            if (!toneMap || !toneMap->fits(picture))
                toneMap = std::make_unique<media::ToneMapGraph>(picture, stream->time_base, transfer, true);
            media::check(toneMap->add(picture), "Could not tone-map the picture");
            av_frame_unref(picture);
            media::check(toneMap->take(mapped.get()), "Could not tone-map the picture");
            picture = mapped.get();
        }
        // av_frame_move_ref overwrites its destination without freeing it, so the old picture must
        // be released first. The move leaves the source frame blank and ready for reuse.
        av_frame_unref(current.get());
        av_frame_move_ref(current.get(), picture);
        // Without a time stamp a frame follows the one before.
        frameTime = pts != AV_NOPTS_VALUE ? fromStream(pts) : (hasFrame ? frameTime + frameDuration : 0);
        // A very short duration can round to 0 µs. The frame would then cover an empty interval,
        // and no target could fall inside it in holds().
        frameDuration = duration > 0 ? duration : nominal;
        hasFrame = true;
        return true;
    }

    // Moves the demuxer to the keyframe at or before `streamTs` (in the stream's time base). No
    // frame is current afterwards until advance() succeeds.
    void seekTo(int64_t streamTs) {
        // Before the first packet libavformat seeks to the start.
        media::check(av_seek_frame(input.get(), streamIndex, streamTs, AVSEEK_FLAG_BACKWARD), "Could not seek");
        // The seek leaves the decoder untouched: it still holds pictures from the old position
        // and, after the end of the stream, refuses packets until it is flushed.
        avcodec_flush_buffers(decoder.get());
        toneMap.reset();
        draining = false;
        ended = false;
        hasFrame = false;
        lastPacketDts = AV_NOPTS_VALUE;
    }

    // The end is exclusive, so adjoining frames do not both claim a target. A frame at 40000
    // lasting 40000 holds 40000 to 79999 without tolerance, and -60000 to 179999 with a tolerance
    // of 100000.
    bool holds(int64_t target, int64_t tolerance) const {
        return hasFrame && frameTime - tolerance <= target && target < frameTime + frameDuration + tolerance;
    }

    // Decodes from the keyframe at or before `target` until a frame reaches it (within `tolerance`).
    bool land(int64_t target, int64_t tolerance, const std::function<bool()>& cancelled) {
        if (holds(target, tolerance)) return true;
        bool forward = false;
        // A seek would go back to the last keyframe at or before the target. If the reader has
        // already read that keyframe's packet, decoding onward gets there without repeating
        // frames. A decoder that has reached its end cannot go on, so it needs the seek.
        if (hasFrame && !ended && target > frameTime && lastPacketDts != AV_NOPTS_VALUE) {
            const int at = av_index_search_timestamp(stream, toStream(target), AVSEEK_FLAG_BACKWARD);
            const AVIndexEntry* key = at >= 0 ? avformat_index_get_entry(stream, at) : nullptr;
            forward = key != nullptr && key->timestamp <= lastPacketDts;
        }
        int64_t seekAt = toStream(target);
        // Index times are decode times: with reordered frames a keyframe may show after the target, so seek
        // again further back, a few times at most.
        for (int attempt = 0; attempt < 4; ++attempt) {
            // Only the first attempt may go without a seek; a retry has to move back.
            if (!forward) seekTo(seekAt);
            forward = false;
            if (!advance()) return false;
            if (frameTime <= target + tolerance || seekAt <= stream->start_time || attempt == 3) break;
            // Goes back by the overshoot plus one second. If the target is 2000000 and the first
            // frame shows at 2040000, the next seek aims 1040000 µs earlier, which is 93600 ticks
            // at 1/90000.
            seekAt -= toStream(frameTime - target) + toStream(1'000'000);
        }
        // A frame that ends exactly at the target does not hold it: with frames of 40000 and a
        // target of 40000, the frame at 0 is passed over for the next one.
        while (frameTime + frameDuration <= target - tolerance) {
            if (cancelled && cancelled()) return true;
            // When the stream ends before the target, the last decoded frame stays current and
            // counts as the result.
            if (!advance()) return hasFrame;
        }
        return true;
    }
};

VideoReader::VideoReader(const std::filesystem::path& file) : state_(std::make_unique<State>()) {
    // This level applies to the whole process, so FFmpeg's log falls silent for its other users in
    // the program as well.
    av_log_set_level(AV_LOG_QUIET);
    auto& s = *state_;
    s.input = media::openInput(file, nullptr, media::kMovieFormats);
    s.streamIndex = media::onlyStream(s.input.get(), AVMEDIA_TYPE_VIDEO, "No video stream");
    s.stream = s.input->streams[s.streamIndex];
    const AVCodecParameters* p = s.stream->codecpar;
    if (!sizeAllowed(p->width, p->height))
        throw MediaError("The picture size is out of range", AVERROR_INVALIDDATA);
    s.turns = quarterTurnsOf(s.stream);
    s.transfer = p->color_trc;
    s.hdr = p->color_trc == AVCOL_TRC_SMPTE2084 || p->color_trc == AVCOL_TRC_ARIB_STD_B67;
    AVRational rate = s.stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = s.stream->r_frame_rate;
    // The inverse of the rate is one frame's length: 25/1 gives 40000 and 30000/1001 gives 33367.
    // The lower bound of 1 keeps an absurdly high rate from rounding to 0.
    if (rate.num > 0 && rate.den > 0) s.nominal = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), kMicroseconds));
    s.decoder = media::openDecoder(s.stream);
}

VideoReader::~VideoReader() = default;

int VideoReader::width() const {
    const auto* p = state_->stream->codecpar;
    // An odd number of quarter turns swaps the sides, so a stored 1920 × 1080 is shown as 1080 ×
    // 1920.
    return state_->turns % 2 ? p->height : p->width;
}
int VideoReader::height() const {
    const auto* p = state_->stream->codecpar;
    return state_->turns % 2 ? p->width : p->height;
}
int VideoReader::quarterTurns() const { return state_->turns; }
bool VideoReader::hdr() const { return state_->hdr; }
int64_t VideoReader::nominalFrameDuration() const { return state_->nominal; }

bool VideoReader::next() { return state_->advance(); }

bool VideoReader::seekExact(int64_t target, const std::function<bool()>& cancelled) {
    return state_->land(target, 0, cancelled);
}

bool VideoReader::seekCoarse(int64_t target) {
    auto& s = *state_;
    constexpr int64_t tolerance = 100'000;
    if (s.holds(target, tolerance)) return true;
    // The nearer of the keyframes on either side, when it lies within the tolerance.
    const int64_t ts = s.toStream(target);
    std::optional<int64_t> best;
    // The backward flag finds the keyframe at or before the target and 0 the one at or after it.
    // For a target of 1000000 with keyframes at 920000 and 1050000 the distances are 80000 and
    // 50000, so the later one wins.
    for (int flags : {AVSEEK_FLAG_BACKWARD, 0}) {
        const int at = av_index_search_timestamp(s.stream, ts, flags);
        const AVIndexEntry* key = at >= 0 ? avformat_index_get_entry(s.stream, at) : nullptr;
        if (key == nullptr) continue;
        const int64_t distance = std::llabs(s.fromStream(key->timestamp) - target);
        if (distance <= tolerance && (!best || distance < std::llabs(s.fromStream(*best) - target))) best = key->timestamp;
    }
    if (best) {
        s.seekTo(*best);
        // One decoded frame is enough here, with no stepping on to the target. If nothing can be
        // decoded from that keyframe, land() below makes its own seek.
        if (s.advance()) return true;
    }
    return s.land(target, tolerance, {});
}

bool VideoReader::hasFrame() const { return state_->hasFrame; }
int64_t VideoReader::frameTime() const { return state_->frameTime; }
int64_t VideoReader::frameDuration() const { return state_->frameDuration; }

void VideoReader::toRGB32(int width, int height, uint8_t* pixels, ptrdiff_t stride) {
    auto& s = *state_;
    if (!s.hasFrame) throw MediaError("No frame to convert", AVERROR(EINVAL));
    if (!sizeAllowed(width, height)) throw MediaError("The requested size is out of range", AVERROR(EINVAL));
    const AVFrame* f = s.current.get();
    const bool across = s.turns % 2 == 1;
    // Scaling comes before turning, so the scaler works in the stored orientation: a request for
    // 1080 × 1920 with one quarter turn is scaled to 1920 × 1080.
    const int w = across ? height : width;
    const int h = across ? width : height;
    const int key[5] = {f->width, f->height, f->format, w, h};
    if (!s.scaler || !std::equal(key, key + 5, s.scalerKey)) {
        s.scaler.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!s.scaler) throw MediaError("Could not convert the picture format", AVERROR(EINVAL));
        std::copy(key, key + 5, s.scalerKey);
    }
    // Set on each call because the colour space and range are not part of the scaler's key and may
    // differ between frames of equal size. The value 1 << 16 is 1.0 in fixed point, which leaves
    // contrast and saturation unchanged.
    sws_setColorspaceDetails(s.scaler.get(), sws_getCoefficients(media::swsColourspace(f->colorspace)),
                             f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                             1 << 16, 1 << 16);
    // libswscale's vector code may write whole blocks past a row's end: 8 bytes past a picture two pixels
    // wide, and at the picture's own size up to 52 bytes past a narrow one and 4 or 8 past one whose width
    // is 14 or 15 over a multiple of 16. Those and turned pictures are scaled into a buffer of the reader's
    // own, each row followed by a block of slack, and only the picture's own pixels go to the caller. An
    // upright picture that is scaled, or whose rows are whole blocks, needs no detour.
    constexpr int kSlack = 64;
    const bool ownSize = w == f->width && h == f->height;
    if (s.turns == 0 && w >= 16 && (!ownSize || w % 16 == 0)) {
        uint8_t* const to[4] = {pixels, nullptr, nullptr, nullptr};
        const int toStride[4] = {static_cast<int>(stride), 0, 0, 0};
        sws_scale(s.scaler.get(), f->data, f->linesize, 0, f->height, to, toStride);
        return;
    }
    // Rounds the row plus 64 bytes of slack up to a multiple of 64: a width of 14 needs 56 + 64 =
    // 120 and gets 128. The multiple also lets the turning loop below step through rows in whole
    // 32-bit pixels.
    const int scratchStride = (w * 4 + 2 * kSlack - 1) / kSlack * kSlack;
    s.unturned.resize(static_cast<size_t>(scratchStride) * h + kSlack);
    uint8_t* const to[4] = {s.unturned.data(), nullptr, nullptr, nullptr};
    const int toStride[4] = {scratchStride, 0, 0, 0};
    sws_scale(s.scaler.get(), f->data, f->linesize, 0, f->height, to, toStride);
    if (s.turns == 0) {
        for (int y = 0; y < h; ++y)
            std::copy_n(s.unturned.data() + static_cast<size_t>(y) * scratchStride, static_cast<size_t>(w) * 4,
                        pixels + y * stride);
        return;
    }
    const auto* source = reinterpret_cast<const uint32_t*>(s.unturned.data());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + y * stride);
        for (int x = 0; x < width; ++x) {
            // (x, y) of the shown picture comes from (sx, sy) of the stored one.
            int sx, sy;
            switch (s.turns) {
            // One clockwise turn brings the stored bottom left corner to the top left. For a
            // stored 3 × 2 picture, shown (0, 0) reads (0, 1) and shown (1, 2) reads (2, 0).
            case 1: sx = y; sy = h - 1 - x; break;
            case 2: sx = w - 1 - x; sy = h - 1 - y; break;
            default: sx = w - 1 - y; sy = x; break;
            }
            row[x] = source[static_cast<size_t>(sy) * (scratchStride / 4) + sx];
        }
    }
}

bool VideoReader::sizeAllowed(int width, int height) {
    // INT64_MAX sets no pixel limit of the program's own, so what remains is FFmpeg's test that
    // the buffer arithmetic does not overflow.
    return width > 0 && height > 0 && av_image_check_size2(width, height, INT64_MAX, AV_PIX_FMT_NONE, 0, nullptr) == 0;
}

}  // namespace zendry::platform
