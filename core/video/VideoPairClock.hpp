#pragma once

#include <limits>

namespace zendry {

// Maps the comparison's shared position onto each player's own time: the two files may start at
// different times.
struct VideoPairClock {
    double originalStart = 0;
    double copyStart = 0;

    VideoPairClock() = default;
    // A start that is not a finite number counts as 0.
    VideoPairClock(double originalStart, double copyStart);

    bool operator==(const VideoPairClock&) const = default;

    double originalTime(double position) const { return position + originalStart; }
    double copyTime(double position) const { return position + copyStart; }
    // The shared position of a player's time; 0 when that falls before the start or is not a number.
    double positionAtOriginalTime(double time) const;
    double positionAtCopyTime(double time) const;
};

// Holds off drift corrections until a requested seek or start has had time to take effect.
struct VideoSyncWindow {
    double notBefore = -std::numeric_limits<double>::infinity();  // a new window allows a correction at once

    bool operator==(const VideoSyncWindow&) const = default;

    // A seek or start was asked for at `at`, expected to take `delay` seconds.
    void scheduled(double at, double delay) { notBefore = at + delay + 0.1; }
    // True exactly when the drift is finite, larger than tolerated, and the window has passed.
    bool needsCorrection(double at, double drift, double tolerance) const;
};

}  // namespace zendry
