/*
 * Decides which gestures, held poses and timed cues the mascot plays, and when it falls asleep.
 * transition() stores the newest activity and cover state, and nextCue() later reads them together
 * with the hold kept by hold(). Releasing a nap through hold() leaves a mark that the next
 * resume() consumes, so the release has to come before that call for the bird to be startled. The
 * nap clock stands apart: it only compares the times handed to it.
 */
#include "core/presentation/PipChoreographer.hpp"

namespace zendry {

namespace piphold {

double entrance(PipHold hold) { return hold == PipHold::anticipating ? 0.25 : 1.2; }

double release(PipHold hold) { return hold == PipHold::anticipating ? 0.3 : 0.12; }

PipPose pose(PipHold hold) {
    if (hold == PipHold::anticipating)
        return {.angle = 5,
                .x = 2,
                .y = -4,
                .scaleX = 0.98,
                .scaleY = 1.04,
                .lookX = 0.35,
                .eyeOpen = 1.2,
                .leftWing = -22,
                .rightWing = 18,
                .beakOpen = 0.7,
                .brow = 1.0};
    return {.angle = -2, .y = 2, .scaleX = 1.02, .scaleY = 0.98, .lookX = 0, .eyeOpen = 0, .brow = -0.3};
}

// Repeats the look, eye, beak and brow values of pose(), so a change there belongs here too.
PipPose expression(PipHold hold) {
    if (hold == PipHold::anticipating) return {.lookX = 0.35, .eyeOpen = 1.2, .beakOpen = 0.7, .brow = 1.0};
    return {.lookX = 0, .eyeOpen = 0, .beakOpen = 0, .brow = -0.3};
}

}  // namespace piphold

namespace {

struct IdleCue {
    double pause;
    PipGesture gesture;
};
constexpr IdleCue idleCues[] = {{8.0, PipGesture::curious}, {11.0, PipGesture::stretch}, {14.0, PipGesture::hop}};

}  // namespace

std::optional<PipGesture> PipChoreographer::transition(const PipActivity& activity, bool motionEnabled,
                                                       std::optional<bool> reactionsEnabled, bool covered) {
    const PipActivity::Kind previous = activity_.kind();
    activity_ = activity;
    covered_ = covered;

    // A reaction is taken into account once, also while covered, so that it is never played late.
    std::optional<PipReaction> fresh;
    if (auto batch = activity.batch(); batch && lastReaction_ != *batch) {
        fresh = activity.reaction();
        lastReaction_ = *batch;
    }
    // motionEnabled_ is left untouched here, so motion switched on under cover still counts as
    // newly enabled at the first uncovered call, which can then greet.
    if (covered) return std::nullopt;

    if (motionEnabled) {
        const bool wasEnabled = motionEnabled_;
        motionEnabled_ = true;
        if (fresh) {
            // Absent follows motion, so only an explicit false silences the reaction here, while
            // with motion off below only an explicit true lets it through.
            if (reactionsEnabled == false) return std::nullopt;
            return pipreaction::gesture(*fresh);
        }
        if (activity.kind() == PipActivity::Kind::working) {
            // Work that merely continues is left to nextCue(); the gesture is returned here only
            // when work begins or motion has just come on.
            if (previous == PipActivity::Kind::working && wasEnabled) return std::nullopt;
            return PipGesture::working;
        }
        if (!wasEnabled) return PipGesture::greeting;
        return std::nullopt;
    }

    motionEnabled_ = false;
    if (fresh && reactionsEnabled == true) return pipreaction::gesture(*fresh);
    return std::nullopt;
}

std::vector<PipGesture> PipChoreographer::resume(const PipActivity& activity, bool motionEnabled,
                                                 std::optional<bool> reactionsEnabled, bool covered) {
    const bool woke = wokeFromNap_;
    // Cleared even when covered, so a wake-up under cover is dropped and does not startle the bird
    // later.
    wokeFromNap_ = false;
    const auto gesture = transition(activity, motionEnabled, reactionsEnabled, covered);
    if (covered) return {};
    std::vector<PipGesture> played;
    if (motionEnabled && woke) {
        // After a nap the bird is startled instead of greeting.
        played.push_back(PipGesture::startled);
        if (gesture && *gesture != PipGesture::greeting) played.push_back(*gesture);
        return played;
    }
    if (gesture) played.push_back(*gesture);
    return played;
}

std::optional<PipBeat> PipChoreographer::hold(std::optional<PipHold> hold, PipMotion motion) {
    if (!hold || motion == PipMotion::off) {
        const std::optional<Held> old = held_;
        held_.reset();
        if (!old) return std::nullopt;
        // Only a plain release counts as waking: going from napping to anticipating, or switching
        // motion off, sets no mark.
        if (!hold && old->hold == PipHold::napping && motion != PipMotion::off) wokeFromNap_ = true;
        const bool animated = motion == PipMotion::animated && old->motion == PipMotion::animated;
        return PipBeat(animated ? piphold::release(old->hold) : 0, PipPose());
    }
    const bool same = held_ && held_->hold == *hold && held_->motion == motion;
    held_ = Held{*hold, motion};
    if (same) return std::nullopt;
    if (motion == PipMotion::still) return PipBeat(0, piphold::expression(*hold));
    return PipBeat(piphold::entrance(*hold), piphold::pose(*hold));
}

std::optional<PipCue> PipChoreographer::nextCue() {
    if (!motionEnabled_ || covered_ || held_) return std::nullopt;
    if (activity_.kind() == PipActivity::Kind::working) return PipCue{2.0, PipGesture::working};
    // Idle cues rotate as curious after 8 s, stretch after 11 s, hop after 14 s, then curious
    // again; working cues leave the index alone. The 3 below must match the length of idleCues.
    const IdleCue& cue = idleCues[idleIndex_];
    idleIndex_ = (idleIndex_ + 1) % 3;
    return PipCue{cue.pause, cue.gesture};
}

bool PipNapClock::touch(double at) {
    const bool woke = napping_;
    lastTouch_ = at;
    napping_ = false;
    return woke;
}

bool PipNapClock::tick(double at) {
    // With the last touch at 20, ticks before 200 give false, the first one from 200 on gives
    // true, and later ones give false until touch() ends the nap.
    if (napping_ || lastTouch_ + delay > at) return false;
    napping_ = true;
    return true;
}

double PipNapClock::remaining(double at) const {
    if (napping_) return 0;
    const double left = lastTouch_ + delay - at;
    return left >= 0 ? left : 0;
}

}  // namespace zendry
