/*
 * Makes small MP4 clips with known contents and reads a frame's number back from a picture.
 * writeClip opens the encoders, writes the header, sends first the pictures and then the sound
 * through one shared drain step, and closes with the trailer. frameIndexOf undoes the painting
 * loop, so the two must agree on the grid and on the inverted flag.
 */
#pragma once
// Sample videos written by the test with libavcodec's H.264 and AAC encoders. Every frame paints its index
// as twelve large blocks (a 4 × 3 grid, bit b at column b % 4, row b / 4; bright for 1), which survive lossy
// coding and scaling, so a test reads back which frame a side shows.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zendry::videotest {

// The defaults give a silent clip of two seconds, 60 frames at 30 per second. Tests fill this with
// designated initialisers, which must follow the order of declaration, so moving a field can break
// them.
struct ClipOptions {
    int width = 160;
    int height = 96;
    int fps = 30;
    // Twelve bits tell 4096 frames apart; from index 4096 on the pattern repeats.
    int frames = 60;
    bool bFrames = false;
    bool audio = false;
    int clockwise = 0;       // display rotation in degrees
    int firstPts = 0;        // frames of delay before the first picture
    bool inverted = false;   // bright for 0: tells a copy from its original in one picture
    int keyInterval = 24;
    bool hlg = false;        // tagged BT.2020 with the HLG transfer
    bool bt709 = false;      // tagged BT.709, as cameras and editors write
    int crf = 20;            // lower: larger, closer to the painted pictures
    int grain = 0;           // ± this much noise on every pixel: a file with something to compress
};

// FFmpeg reports errors as negative numbers; zero and positive results both pass.
inline void ok(int result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string("fixture: ") + what);
}

inline bool bitOn(int index, int bit, bool inverted) { return (((index >> bit) & 1) != 0) != inverted; }

inline void writeClip(const std::filesystem::path& path, const ClipOptions& options) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* out = nullptr;
    ok(avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()), "output");
    // Asked for by name because x264-params below is an option of this encoder.
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) throw std::runtime_error("fixture: no H.264 encoder");
    AVCodecContext* v = avcodec_alloc_context3(h264);
    v->width = options.width;
    v->height = options.height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so a picture's pts is simply a frame number.
    v->time_base = AVRational{1, options.fps};
    v->framerate = AVRational{options.fps, 1};
    v->gop_size = options.keyInterval;
    v->max_b_frames = options.bFrames ? 3 : 0;
    // MP4 keeps the codec's parameter sets in the file header. The flag must be set before the
    // encoder opens, and the parameters are copied to the stream after that.
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (options.bt709) {
        v->color_trc = AVCOL_TRC_BT709;
        v->color_primaries = AVCOL_PRI_BT709;
        v->colorspace = AVCOL_SPC_BT709;
    }
    // Runs after the BT.709 block, so HLG wins when both are set. Only the tags change: the
    // pictures stay 8-bit and are painted with the same luma.
    if (options.hlg) {
        v->color_trc = AVCOL_TRC_ARIB_STD_B67;
        v->color_primaries = AVCOL_PRI_BT2020;
        v->colorspace = AVCOL_SPC_BT2020_NCL;
    }
    av_opt_set(v->priv_data, "preset", "veryfast", 0);
    av_opt_set(v->priv_data, "crf", std::to_string(options.crf).c_str(), 0);
    // With scene cuts off, the changing blocks add no keyframes of their own.
    av_opt_set(v->priv_data, "x264-params", options.bFrames ? "scenecut=0:b-pyramid=none" : "scenecut=0:bframes=0", 0);
    ok(avcodec_open2(v, h264, nullptr), "open H.264");
    AVStream* vs = avformat_new_stream(out, nullptr);
    ok(avcodec_parameters_from_context(vs->codecpar, v), "video parameters");
    vs->time_base = v->time_base;
    if (options.clockwise != 0) {
        // Must come from av_malloc: the stream takes over the buffer and frees it with FFmpeg's
        // own allocator.
        auto* matrix = reinterpret_cast<int32_t*>(av_malloc(9 * sizeof(int32_t)));
        av_display_rotation_set(matrix, options.clockwise);  // FFmpeg sets clockwise, reads back anticlockwise
        ok(av_stream_add_side_data(vs, AV_PKT_DATA_DISPLAYMATRIX, reinterpret_cast<uint8_t*>(matrix),
                                   9 * sizeof(int32_t)),
           "matrix");
    }
    AVCodecContext* a = nullptr;
    AVStream* as = nullptr;
    if (options.audio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        a = avcodec_alloc_context3(aac);
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = 48'000;
        av_channel_layout_default(&a->ch_layout, 2);
        a->bit_rate = 128'000;
        a->time_base = AVRational{1, 48'000};
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok(avcodec_open2(a, aac, nullptr), "open AAC");
        as = avformat_new_stream(out, nullptr);
        ok(avcodec_parameters_from_context(as->codecpar, a), "audio parameters");
        as->time_base = a->time_base;
    }
    ok(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "file");
    ok(avformat_write_header(out, nullptr), "header");
    AVPacket* packet = av_packet_alloc();
    // An encoder may return no packet or several for one frame, so this runs after each send and
    // loops until the encoder wants more input or, after a flush, is empty.
    auto drain = [&](AVCodecContext* c, AVStream* s) {
        while (avcodec_receive_packet(c, packet) == 0) {
            // One frame (video) or one block of samples (sound) each, so the last sample has its length.
            if (packet->duration <= 0) packet->duration = c == v ? 1 : c->frame_size;
            // The muxer may choose another time base when it writes the header, so stamps go from
            // the encoder's ticks to the stream's own.
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            ok(av_interleaved_write_frame(out, packet), "write");
        }
    };
    AVFrame* frame = av_frame_alloc();
    frame->format = v->pix_fmt;
    frame->width = v->width;
    frame->height = v->height;
    ok(av_frame_get_buffer(frame, 0), "frame");
    for (int i = 0; i < options.frames; ++i) {
        // The encoder may still hold the previous picture's buffer; painting over it would change
        // a frame not yet encoded.
        ok(av_frame_make_writable(frame), "writable");
        for (int y = 0; y < options.height; ++y)
            for (int x = 0; x < options.width; ++x) {
                // At 160 × 96, pixel (100, 40) lies in row 40 * 3 / 96 = 1 and column 100 * 4 /
                // 160 = 2, which is bit 6.
                const int bit = (y * 3 / options.height) * 4 + x * 4 / options.width;
                int luma = bitOn(i, bit, options.inverted) ? 235 : 16;
                if (options.grain > 0) {
                    // Depends only on position and frame number, so the same options paint the
                    // same grain. With grain 10 the shift runs from -10 to 10, and the clamp keeps
                    // a bright block within 225 to 235.
                    const unsigned hash = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^
                                          (static_cast<unsigned>(i) * 83492791u);
                    luma = std::clamp(luma + static_cast<int>(hash % (2u * options.grain + 1)) - options.grain, 16, 235);
                }
                frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(luma);
            }
        // In 4:2:0 both chroma planes are half as wide and high, and 128 means no colour.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < options.height / 2; ++y)
                std::fill_n(frame->data[p] + y * frame->linesize[p], options.width / 2, 128);
        // The delay moves only the stamp; the painted index still starts at 0. With firstPts 12 at
        // 24 fps, frame 0 is due at 0.5 s.
        frame->pts = i + options.firstPts;
        ok(avcodec_send_frame(v, frame), "encode");
        drain(v, vs);
    }
    // A null frame makes the encoder hand out the pictures it held back for lookahead and
    // reordering.
    ok(avcodec_send_frame(v, nullptr), "flush");
    drain(v, vs);
    if (a) {
        const int total = static_cast<int>(48'000.0 * options.frames / options.fps);
        AVFrame* samples = av_frame_alloc();
        samples->format = a->sample_fmt;
        samples->sample_rate = a->sample_rate;
        samples->nb_samples = a->frame_size;
        ok(av_channel_layout_copy(&samples->ch_layout, &a->ch_layout), "layout");
        ok(av_frame_get_buffer(samples, 0), "samples");
        // Whole blocks only, so the sound may run slightly past total: 96,000 samples in blocks of
        // 1024 take 94 blocks, 256 samples too many.
        for (int at = 0; at < total; at += a->frame_size) {
            ok(av_frame_make_writable(samples), "writable");
            for (int c = 0; c < 2; ++c) {
                auto* data = reinterpret_cast<float*>(samples->data[c]);
                // The phase counts from the start of the clip, so the tone has no jump between
                // blocks.
                for (int k = 0; k < a->frame_size; ++k) data[k] = 0.2f * std::sin(2 * M_PI * 440 * (at + k) / 48'000.0);
            }
            samples->pts = at;
            ok(avcodec_send_frame(a, samples), "encode sound");
            drain(a, as);
        }
        ok(avcodec_send_frame(a, nullptr), "flush sound");
        drain(a, as);
        av_frame_free(&samples);
        avcodec_free_context(&a);
    }
    // Writes the index that makes the MP4 readable, so it follows both flushes and comes before
    // the file is closed.
    ok(av_write_trailer(out), "trailer");
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&v);
    avio_closep(&out->pb);
    avformat_free_context(out);
}

// The index painted on a picture (unturned), read from the centres of its twelve blocks.
inline int frameIndexOf(const QImage& image, bool inverted = false) {
    // -1 keeps a missing picture apart from frame 0.
    if (image.isNull()) return -1;
    int index = 0;
    for (int bit = 0; bit < 12; ++bit) {
        // Odd multiples of an eighth and a sixth hit the block centres, away from blurred edges.
        // Bit 6 of a 160 × 96 picture is read at (100, 48).
        const int x = (2 * (bit % 4) + 1) * image.width() / 8;
        const int y = (2 * (bit / 4) + 1) * image.height() / 6;
        const bool bright = qGray(image.pixel(x, y)) > 128;
        if (bright != inverted) index |= 1 << bit;
    }
    return index;
}

}  // namespace zendry::videotest
