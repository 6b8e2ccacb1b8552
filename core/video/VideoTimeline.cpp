/*
 * Converts between seconds and frame numbers for a video of constant rate and writes positions as
 * text. The constructor replaces unusable input, so the methods can divide by fps without checking
 * it again. Both frame and time stay within lastFrame, and stepped goes through the two of them.
 */
#include "core/video/VideoTimeline.hpp"

#include "core/text/Presented.hpp"
#include "core/video/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zendry {
namespace {

// Frame indices and seconds stay far inside int64_t; a duration of centuries is not a video.
constexpr double kLargest = 9.0e15;

std::string twoDigits(int64_t value) {
    std::string s = numbertext::integer(value);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

VideoTimeline::VideoTimeline(double duration, double fps)
    : duration(std::isfinite(duration) && duration > 0 ? duration : 0), fps(std::isfinite(fps) && fps >= 1 ? fps : 30) {}

int64_t VideoTimeline::lastFrame() const {
    // Ten seconds at 30 fps give 300 frames, so the last is 299. A duration of 0 gives -1 here and
    // 0 as the answer.
    const double last = std::ceil(duration * fps) - 1;
    return last > 0 ? static_cast<int64_t>(std::min(last, kLargest)) : 0;
}

int64_t VideoTimeline::frame(double at) const {
    if (!std::isfinite(at)) return 0;
    const double f = std::floor(at * fps);
    if (f <= 0) return 0;
    const int64_t last = lastFrame();
    // Compared as doubles first, since casting a value too large for int64_t is undefined.
    return f >= static_cast<double>(last) ? last : static_cast<int64_t>(f);
}

double VideoTimeline::time(int64_t ofFrame) const {
    const int64_t n = std::clamp<int64_t>(ofFrame, 0, lastFrame());
    const double t = static_cast<double>(n) / fps;
    // At 30 fps, frame 30 of a longer video gives 1.001. The inner max keeps a zero-length video
    // at 0 rather than below it.
    return std::min(t + landing, std::max(duration - 0.0005, 0.0));
}

double VideoTimeline::stepped(double from, int64_t by) const {
    const int64_t start = frame(from);
    int64_t target = 0;
    // On overflow the direction of the step picks the end to stop at.
    if (__builtin_add_overflow(start, by, &target)) target = by < 0 ? 0 : lastFrame();
    return time(target);
}

std::string VideoTimeline::label(double time) {
    const int64_t s = std::isfinite(time) && time > 0 ? static_cast<int64_t>(std::min(std::floor(time), kLargest)) : 0;
    if (s < 3600) return numbertext::integer(s / 60) + ":" + twoDigits(s % 60);
    // For 3723 seconds: 1 hour, 62 % 60 = 2 minutes and 3 seconds, so "1:02:03".
    return numbertext::integer(s / 3600) + ":" + twoDigits(s / 60 % 60) + ":" + twoDigits(s % 60);
}

std::string VideoTimeline::spoken(double time, Language language) const {
    return catalogue::text(Presented::positionOf, {label(time), label(duration)}, language);
}

}  // namespace zendry
