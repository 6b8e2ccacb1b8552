#pragma once

#include "core/presentation/PipActivityTracker.hpp"
#include "core/presentation/PipGesture.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zendry {

// A pose the bird takes and keeps until released.
enum class PipHold { anticipating, napping };

namespace piphold {

inline constexpr std::array<PipHold, 2> allCases{PipHold::anticipating, PipHold::napping};

double entrance(PipHold hold);  // seconds to take the pose
double release(PipHold hold);   // seconds to return to neutral
PipPose pose(PipHold hold);
// The face of the hold without any movement of the body.
PipPose expression(PipHold hold);

}  // namespace piphold

enum class PipMotion {
    animated,  // full motion
    still,     // reduced motion: poses change at once
    off,       // no motion at all
};

struct PipCue {
    double pause = 0;  // seconds to wait before the gesture
    PipGesture gesture = PipGesture::greeting;
    bool operator==(const PipCue&) const = default;
};

// The mascot's state machine: which gestures answer a change, which idle cue comes next, and how holds are
// taken and left. The performance plays what it returns.
class PipChoreographer {
public:
    bool isHolding() const { return held_.has_value(); }

    // The one gesture that answers a change of the inputs. `reactionsEnabled` absent means: follow motion.
    std::optional<PipGesture> transition(const PipActivity& activity, bool motionEnabled,
                                         std::optional<bool> reactionsEnabled, bool covered);
    // The gestures to play, in order, for a change of the inputs; a bird woken from a nap is startled first.
    std::vector<PipGesture> resume(const PipActivity& activity, bool motionEnabled,
                                   std::optional<bool> reactionsEnabled, bool covered);
    // The beat that takes or leaves a hold; none when nothing is to be animated.
    std::optional<PipBeat> hold(std::optional<PipHold> hold, PipMotion motion);
    // The next idle or working cue; none while motion is off, the bird is covered or a hold is in force.
    std::optional<PipCue> nextCue();

private:
    struct Held {
        PipHold hold;
        PipMotion motion;
    };

    PipActivity activity_ = PipActivity::resting();
    bool motionEnabled_ = false;
    std::optional<int64_t> lastReaction_;
    bool covered_ = false;
    int64_t idleIndex_ = 0;
    std::optional<Held> held_;
    bool wokeFromNap_ = false;
};

// Tells when the bird naps: after `delay` seconds without user input (times on a monotonic clock, in seconds).
class PipNapClock {
public:
    static constexpr double delay = 180.0;

    explicit PipNapClock(double now) : lastTouch_(now) {}

    // Records input; true when the input woke the napping bird.
    bool touch(double at);
    // True exactly when the nap starts now.
    bool tick(double at);
    double remaining(double at) const;
    bool napping() const { return napping_; }

private:
    double lastTouch_;
    bool napping_ = false;
};

}  // namespace zendry
