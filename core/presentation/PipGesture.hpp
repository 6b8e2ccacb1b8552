#pragma once

#include <array>
#include <optional>
#include <span>

namespace zendry {

// One drawn pose of the mascot. Shifts are in 1/160 of the bird's drawn size.
struct PipPose {
    double angle = 0;
    double x = 0;
    double y = 0;  // negative is up
    double scaleX = 1;
    double scaleY = 1;
    double lookX = 0;
    double eyeOpen = 1;
    double leftWing = 0;
    double rightWing = 0;
    double beakOpen = 0;
    double brow = 0;
    double lookY = 0;
    double leftBrow = 0;
    double browKnit = 0;

    // The motion scale of a mascot drawn in a sheet's header.
    static constexpr double headerMotionScale = 2.5;

    struct Offset {
        double x = 0;
        double y = 0;
        bool operator==(const Offset&) const = default;
    };
    // Where the drawn bird moves, in points, for a bird of `size` points.
    Offset offset(double size, double motionScale) const {
        return {x * size / 160 * motionScale, y * size / 160 * motionScale};
    }

    bool operator==(const PipPose&) const = default;
};

// A pose to reach and the seconds to take to reach it.
struct PipBeat {
    double duration = 0;
    PipPose pose;

    PipBeat() = default;
    PipBeat(double seconds, PipPose pose) : duration(seconds), pose(pose) {}
    PipBeat(double seconds, double angle, double x, double y, double scaleX, double scaleY, double lookX,
            double eyeOpen, double leftWing, double rightWing, double beakOpen, double brow, double lookY,
            double leftBrow, double browKnit)
        : duration(seconds),
          pose{angle, x, y, scaleX, scaleY, lookX, eyeOpen, leftWing, rightWing, beakOpen, brow, lookY, leftBrow,
               browKnit} {}

    bool operator==(const PipBeat&) const = default;
};

enum class PipGesture { greeting, curious, stretch, hop, working, celebration, peek, startled, shrug, concern };

namespace pipgesture {

inline constexpr std::array<PipGesture, 10> allCases{
    PipGesture::greeting,    PipGesture::curious, PipGesture::stretch,  PipGesture::hop,   PipGesture::working,
    PipGesture::celebration, PipGesture::peek,    PipGesture::startled, PipGesture::shrug, PipGesture::concern};

// The gesture's keyframes; the last one is always the neutral pose.
std::span<const PipBeat> beats(PipGesture gesture);
// The beats' durations added in order.
double duration(PipGesture gesture);
// The pose a one-off performance starts from, when the gesture has one.
std::optional<PipPose> entrance(PipGesture gesture);

}  // namespace pipgesture
}  // namespace zendry
