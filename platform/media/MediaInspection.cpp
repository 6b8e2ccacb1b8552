/*
 * Gathers the facts of a movie from two readings: libavformat supplies the streams, and
 * mp4boxes::read goes through the same file again for its boxes. inspectMedia needs the boxes
 * before its stream loop, because the encryption test looks up a track's sample entries in them.
 * Facts that FFmpeg leaves unset become NaN, 0 or the field's default, so an unknown value does
 * not fail the inspection.
 */
#include "platform/media/MediaInspection.hpp"

#include "platform/media/MediaDetail.hpp"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>

namespace zendry::platform {
namespace {

bool hasSideData(const AVStream* s, AVPacketSideDataType type) {
    for (int i = 0; i < s->nb_side_data; ++i)
        if (s->side_data[i].type == type) return true;
    return false;
}

const AVPacketSideData* sideData(const AVStream* s, AVPacketSideDataType type) {
    for (int i = 0; i < s->nb_side_data; ++i)
        if (s->side_data[i].type == type) return &s->side_data[i];
    return nullptr;
}

// An unset rate such as 0/0 gives 0 and is never divided.
double rate(AVRational r) { return r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0; }

std::string version(const char* name, unsigned v) {
    return std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) +
           "." + std::to_string(AV_VERSION_MICRO(v));
}

}  // namespace

MediaFacts inspectMedia(const std::filesystem::path& file) {
    av_log_set_level(AV_LOG_QUIET);
    // Only a movie, read from this file alone: a playlist named .mp4 must not make us fetch what it names.
    const auto input = media::openInput(file, nullptr, media::kMovieFormats);
    MediaFacts facts;
    // FFmpeg counts this duration in millionths of a second: 12,500,000 gives 12.5.
    facts.durationSeconds = input->duration == AV_NOPTS_VALUE ? std::nan("") : input->duration / double(AV_TIME_BASE);
    facts.streamCount = static_cast<int>(input->nb_streams);
    facts.boxes = mp4boxes::read(file);
    // Joins the two readings by track id. Empty when the file gave no boxes or no track has that
    // id.
    auto entriesOf = [&](int trackId) -> std::vector<std::string> {
        if (!facts.boxes) return {};
        for (const auto& t : facts.boxes->tracks)
            if (static_cast<int>(t.trackId) == trackId) return t.sampleEntries;
        return {};
    };
    // Either source is enough: encryption data that FFmpeg found, or a sample entry whose four
    // letters mark protected media. Without boxes only the first can tell.
    auto encrypted = [&](const AVStream* s) {
        if (hasSideData(s, AV_PKT_DATA_ENCRYPTION_INIT_INFO) || hasSideData(s, AV_PKT_DATA_ENCRYPTION_INFO)) return true;
        for (const auto& e : entriesOf(s->id))
            if (e == "encv" || e == "enca" || e == "drms" || e == "drmi") return true;
        return false;
    };

    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        const AVCodecParameters* p = s->codecpar;
        // Cover art is a video stream with this disposition. It fits neither branch, so it counts
        // in streamCount but gets no entry of its own.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            VideoStreamFacts v;
            v.index = static_cast<int>(i);
            v.trackId = s->id;
            v.width = p->width;
            v.height = p->height;
            // The container's aspect box wins over the stream's own, as players show it.
            if (const AVRational sar = av_guess_sample_aspect_ratio(input.get(), const_cast<AVStream*>(s), nullptr);
                sar.num > 0 && sar.den > 0)
                v.pixelAspect = av_q2d(sar);
            // A display matrix is nine 32-bit numbers, 36 bytes. Shorter data is not read, and the
            // identity stays.
            if (const auto* d = sideData(s, AV_PKT_DATA_DISPLAYMATRIX); d && d->size >= 9 * sizeof(int32_t)) {
                // 16.16 fixed point, row-major [a b u; c d v; x y w].
                const auto* m = reinterpret_cast<const int32_t*>(d->data);
                // Only the 2 × 2 part is kept, without the translation. A quarter turn that begins
                // 0, 65536, 0, -65536, 0 becomes 0, 1, -1, 0.
                v.matrix = {m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0};
            }
            v.averageFrameRate = rate(s->avg_frame_rate);
            v.realFrameRate = rate(s->r_frame_rate);
            v.primaries = p->color_primaries;
            v.transfer = p->color_trc;
            v.matrixCoefficients = p->color_space;
            // A stream without a range tag counts as limited range.
            v.fullRange = p->color_range == AVCOL_RANGE_JPEG;
            // An unknown pixel format has no descriptor; hasAlpha then stays false and
            // bitsPerSample stays 8.
            if (const auto* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format))) {
                v.hasAlpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
                v.bitsPerSample = desc->comp[0].depth;
            }
            // The size is checked before the cast, so a record too short for the structure leaves
            // the profile empty.
            if (const auto* d = sideData(s, AV_PKT_DATA_DOVI_CONF); d && d->size >= sizeof(AVDOVIDecoderConfigurationRecord))
                v.dolbyVisionProfile = reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(d->data)->dv_profile;
            v.encrypted = encrypted(s);
            v.startSeconds = media::seconds(s->start_time, s->time_base);
            v.durationSeconds = media::seconds(s->duration, s->time_base);
            v.codecTag = p->codec_tag;
            v.codecName = avcodec_get_name(p->codec_id);
            facts.video.push_back(v);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            AudioStreamFacts a;
            a.index = static_cast<int>(i);
            a.trackId = s->id;
            a.isAAC = p->codec_id == AV_CODEC_ID_AAC;
            a.channels = p->ch_layout.nb_channels;
            a.bitRate = p->bit_rate > 0 ? p->bit_rate : 0;
            a.sampleRate = p->sample_rate;
            a.encrypted = encrypted(s);
            a.startSeconds = media::seconds(s->start_time, s->time_base);
            a.durationSeconds = media::seconds(s->duration, s->time_base);
            a.packets = s->nb_frames > 0 ? s->nb_frames : 0;
            a.samplesPerPacket = p->frame_size > 0 ? p->frame_size : 0;
            facts.audio.push_back(a);
        }
    }
    return facts;
}

// Asks the libraries loaded at run time, which may differ from the headers this was compiled with.
std::string mediaLibraryVersions() {
    return version("libavformat", avformat_version()) + ", " + version("libavcodec", avcodec_version());
}

}  // namespace zendry::platform
