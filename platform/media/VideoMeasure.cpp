/*
 * Reads a video's length, frame size and rate, from the container header alone when that is
 * enough. The first video stream that is not an attached picture is chosen, packets are probed if
 * its width or rate is missing, and the values are then checked one after another. A value still
 * missing after that gives no measure at all rather than a partly filled one.
 */
#include "platform/media/VideoMeasure.hpp"

#include <cmath>
#include <cstdlib>

#include "platform/media/FormatContext.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zendry::platform {

namespace {

const AVStream* firstPictureStream(const AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
        return stream;
    }
    return nullptr;
}

// FFmpeg marks an unknown rate with a zero, such as 0/1 or 0/0; dividing by a zero denominator
// would give no finite number.
bool usable(AVRational rate) { return rate.num > 0 && rate.den > 0; }

std::optional<double> durationSeconds(const AVFormatContext* context, const AVStream* stream) {
    // The container counts in AV_TIME_BASE units, so 90500000 is 90.5 s. The stream counts in its
    // own time base, so 180000 at 1/90000 is 2 s.
    if (context->duration != AV_NOPTS_VALUE && context->duration >= 0)
        return static_cast<double>(context->duration) / AV_TIME_BASE;
    if (stream->duration != AV_NOPTS_VALUE && usable(stream->time_base))
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    return std::nullopt;
}

}  // namespace

std::optional<VideoMeasure> VideoMeasure::of(const std::filesystem::path& file) {
    auto input = FormatContext::open(file);
    if (!input) return std::nullopt;
    const AVStream* stream = firstPictureStream(input->get());
    if (stream == nullptr) return std::nullopt;
    // Containers that leave the frame size or rate out of their header need a look at the packets.
    if (stream->codecpar->width == 0 || !(usable(stream->avg_frame_rate) || usable(stream->r_frame_rate))) {
        if (!input->findStreamInfo()) return std::nullopt;
    }
    const auto seconds = durationSeconds(input->get(), stream);
    if (!seconds) return std::nullopt;
    const AVRational rate = usable(stream->avg_frame_rate) ? stream->avg_frame_rate : stream->r_frame_rate;
    if (!usable(rate)) return std::nullopt;
    VideoMeasure measure;
    measure.seconds = *seconds;
    measure.width = std::abs(stream->codecpar->width);
    measure.height = std::abs(stream->codecpar->height);
    measure.fps = av_q2d(rate);
    if (!std::isfinite(measure.seconds) || !std::isfinite(measure.fps)) return std::nullopt;
    return measure;
}

}  // namespace zendry::platform
