#pragma once

#include "core/text/Language.hpp"

#include <cstdint>
#include <string>

namespace zendry {

// Frame and time arithmetic of one video in the comparison: stepping frame by frame, and the playhead's
// position as text.
struct VideoTimeline {
    // A frame's time lies this far after the frame's start, so that a player asked for it lands inside
    // the frame and not on the boundary before it.
    static constexpr double landing = 0.001;

    double duration = 0;  // seconds, at least 0
    double fps = 30;      // at least 1

    VideoTimeline() = default;
    // A duration that is not a finite number above 0 becomes 0; a rate that is not a finite number of at
    // least 1 becomes 30.
    VideoTimeline(double duration, double fps);

    bool operator==(const VideoTimeline&) const = default;

    double frameSeconds() const { return 1 / fps; }
    double allowedDrift() const { return 0.5 / fps; }
    int64_t lastFrame() const;
    // The frame shown at a time, held to 0 ... lastFrame; 0 for a time that is not a number.
    int64_t frame(double at) const;
    // The frame's start plus `landing`, but never within the video's last half millisecond.
    double time(int64_t ofFrame) const;
    double snapped(double time) const { return this->time(frame(time)); }
    double stepped(double from, int64_t by) const;

    // "1:05", "1:02:03": whole seconds, minutes unpadded below an hour.
    static std::string label(double time);
    // "1:05 of 1:02:03" / "1:05 de 1:02:03".
    std::string spoken(double time, Language language) const;
};

}  // namespace zendry
