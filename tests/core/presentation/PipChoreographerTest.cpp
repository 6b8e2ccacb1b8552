/*
 * Drives the choreographer through changes of activity, motion and cover, and checks which
 * gestures it asks for. Its resume call returns the gestures to play now, hold takes or releases a
 * lasting pose, and nextCue gives the next timed gesture. They share state: whether motion was on,
 * which batch has reacted, whether a nap has just ended and how far the idle cycle has come. Each
 * expectation therefore depends on the calls before it. The nap clock at the end is separate and
 * works from the times it is passed.
 */
#include "core/presentation/PipChoreographer.hpp"

#include <gtest/gtest.h>

namespace zendry {

namespace {
using G = PipGesture;
using Gs = std::vector<PipGesture>;
const PipActivity resting = PipActivity::resting();
const PipActivity working = PipActivity::working();
PipActivity reacting(PipReaction r, int64_t batch) { return PipActivity::reacting(r, batch); }
}  // namespace

TEST(PipChoreographer, GreetsWhenMotionComesOnAndWorksOncePerWorkingSpell) {
    PipChoreographer c;
    EXPECT_EQ(c.resume(resting, true, std::nullopt, false), Gs{G::greeting});
    EXPECT_EQ(c.resume(resting, true, std::nullopt, false), Gs{});
    EXPECT_EQ(c.resume(working, true, std::nullopt, false), Gs{G::working});
    EXPECT_EQ(c.resume(working, true, std::nullopt, false), Gs{});
    // Turning motion off ends the working spell as far as the choreographer remembers. When motion
    // returns, the working gesture plays again and takes the place of a greeting.
    EXPECT_EQ(c.resume(working, false, std::nullopt, false), Gs{});
    EXPECT_EQ(c.resume(working, true, std::nullopt, false), Gs{G::working});
}

TEST(PipChoreographer, EachBatchReactsOnceUnderItsOwnNumber) {
    PipChoreographer c;
    c.resume(resting, true, std::nullopt, false);
    // The batch number decides whether a reaction is new. The same activity with number 1 gives
    // nothing the second time, while number 2 plays.
    EXPECT_EQ(c.resume(reacting(PipReaction::celebrate, 1), true, std::nullopt, false), Gs{G::celebration});
    EXPECT_EQ(c.resume(reacting(PipReaction::celebrate, 1), true, std::nullopt, false), Gs{});
    EXPECT_EQ(c.resume(reacting(PipReaction::concern, 2), true, std::nullopt, false), Gs{G::concern});
    // Reactions switched off with motion on: used up, and no greeting in their place.
    EXPECT_EQ(c.resume(reacting(PipReaction::shrug, 3), true, false, false), Gs{});
}

TEST(PipChoreographer, ReactionsWithoutMotionFollowTheReactionsFlag) {
    PipChoreographer still;
    // With no explicit reactions flag, reactions follow motion, so nothing plays while it is off.
    // An explicit true, as in the transition below, lets the shrug through without motion.
    EXPECT_EQ(still.resume(reacting(PipReaction::celebrate, 1), false, std::nullopt, false), Gs{});
    // The reaction was used up: motion coming on greets instead.
    EXPECT_EQ(still.resume(reacting(PipReaction::celebrate, 1), true, std::nullopt, false), Gs{G::greeting});

    PipChoreographer wanted;
    EXPECT_EQ(wanted.transition(reacting(PipReaction::shrug, 1), false, true, false), G::shrug);
}

TEST(PipChoreographer, CoveredChangesPlayNothingAndUseUpReactions) {
    PipChoreographer c;
    EXPECT_EQ(c.resume(reacting(PipReaction::celebrate, 1), true, std::nullopt, true), Gs{});
    // Motion was never enabled while covered, so uncovering greets; the covered reaction is gone.
    EXPECT_EQ(c.resume(reacting(PipReaction::celebrate, 1), true, std::nullopt, false), Gs{G::greeting});
    // A covered change leaves motion as it was: no second greeting afterwards.
    c.resume(resting, false, std::nullopt, true);
    EXPECT_EQ(c.resume(resting, true, std::nullopt, false), Gs{});
}

TEST(PipChoreographer, AnimatedHoldIsTakenAndReleasedOnce) {
    PipChoreographer c;
    EXPECT_EQ(c.hold(PipHold::anticipating, PipMotion::animated),
              PipBeat(0.25, piphold::pose(PipHold::anticipating)));
    EXPECT_TRUE(c.isHolding());
    EXPECT_EQ(c.hold(PipHold::anticipating, PipMotion::animated), std::nullopt);
    EXPECT_EQ(c.hold(std::nullopt, PipMotion::animated), PipBeat(0.3, PipPose()));
    EXPECT_FALSE(c.isHolding());
    EXPECT_EQ(c.hold(std::nullopt, PipMotion::animated), std::nullopt);

    // A hold taken animated and left with reduced motion returns at once; so does one ended by motion off.
    c.hold(PipHold::anticipating, PipMotion::animated);
    // Releasing looks at both the motion the hold was taken with and the motion now. The return is
    // timed only when both are animated; otherwise its duration is 0.
    EXPECT_EQ(c.hold(std::nullopt, PipMotion::still), PipBeat(0, PipPose()));
    c.hold(PipHold::napping, PipMotion::animated);
    EXPECT_EQ(c.hold(PipHold::napping, PipMotion::off), PipBeat(0, PipPose()));
    EXPECT_FALSE(c.isHolding());
}

TEST(PipChoreographer, EndingANapStartlesTheNextResume) {
    PipChoreographer c;
    c.resume(resting, true, std::nullopt, false);
    // Without animation a nap shows its expression at once, in place of the full pose used for an
    // animated hold.
    EXPECT_EQ(c.hold(PipHold::napping, PipMotion::still), PipBeat(0, piphold::expression(PipHold::napping)));
    // Taken still, so released at once although motion is now animated.
    EXPECT_EQ(c.hold(std::nullopt, PipMotion::animated), PipBeat(0, PipPose()));
    EXPECT_EQ(c.resume(working, true, std::nullopt, false), (Gs{G::startled, G::working}));
    EXPECT_EQ(c.resume(resting, true, std::nullopt, false), Gs{});

    // Startled replaces the greeting of motion coming back.
    c.resume(resting, false, std::nullopt, false);
    c.hold(PipHold::napping, PipMotion::animated);
    // Waking is quicker than leaving the anticipating hold: 0.12 against 0.3.
    EXPECT_EQ(c.hold(std::nullopt, PipMotion::animated), PipBeat(0.12, PipPose()));
    EXPECT_EQ(c.resume(resting, true, std::nullopt, false), Gs{G::startled});
}

TEST(PipChoreographer, WakingIsConsumedEvenWhileCoveredAndNotSetByMotionOff) {
    PipChoreographer c;
    c.resume(resting, true, std::nullopt, false);
    c.hold(PipHold::napping, PipMotion::animated);
    c.hold(std::nullopt, PipMotion::animated);
    // The covered resume swallows the pending startle, so uncovering does not play it late.
    EXPECT_EQ(c.resume(resting, true, std::nullopt, true), Gs{});
    EXPECT_EQ(c.resume(resting, true, std::nullopt, false), Gs{});

    c.hold(PipHold::napping, PipMotion::animated);
    // Motion going off releases the nap but does not count as waking, so no startle follows.
    c.hold(PipHold::napping, PipMotion::off);
    EXPECT_EQ(c.resume(resting, true, std::nullopt, false), Gs{});
}

TEST(PipChoreographer, CuesCycleWhileIdleAndRepeatWhileWorking) {
    PipChoreographer c;
    EXPECT_EQ(c.nextCue(), std::nullopt);  // motion never enabled
    c.resume(resting, true, std::nullopt, false);
    EXPECT_EQ(c.nextCue(), (PipCue{8.0, G::curious}));
    EXPECT_EQ(c.nextCue(), (PipCue{11.0, G::stretch}));
    c.resume(working, true, std::nullopt, false);
    EXPECT_EQ(c.nextCue(), (PipCue{2.0, G::working}));
    EXPECT_EQ(c.nextCue(), (PipCue{2.0, G::working}));
    c.resume(resting, true, std::nullopt, false);
    // The idle cycle keeps its place through a working spell. Curious and stretch were given
    // before it, so hop comes next, and then the cycle wraps to curious.
    EXPECT_EQ(c.nextCue(), (PipCue{14.0, G::hop}));
    EXPECT_EQ(c.nextCue(), (PipCue{8.0, G::curious}));

    c.hold(PipHold::anticipating, PipMotion::animated);
    EXPECT_EQ(c.nextCue(), std::nullopt);
    c.hold(std::nullopt, PipMotion::animated);
    // Three separate conditions silence the cues: a hold in place, being covered and motion off.
    // The hold is released before this step so that cover alone explains the missing cue.
    c.resume(resting, true, std::nullopt, true);
    EXPECT_EQ(c.nextCue(), std::nullopt);
    c.resume(resting, false, std::nullopt, false);
    EXPECT_EQ(c.nextCue(), std::nullopt);
}

TEST(PipNapClock, NapsAfterThreeMinutesWithoutInput) {
    PipNapClock clock(0);
    EXPECT_DOUBLE_EQ(clock.remaining(30), 150);
    EXPECT_FALSE(clock.tick(179.9));
    EXPECT_TRUE(clock.tick(180));
    // Falling asleep is reported once, at the tick that reaches 180. Later ticks return false
    // until a touch wakes the clock.
    EXPECT_FALSE(clock.tick(500));
    EXPECT_EQ(clock.remaining(300), 0);
    EXPECT_TRUE(clock.touch(600));
    EXPECT_FALSE(clock.napping());
    EXPECT_FALSE(clock.touch(601));
    EXPECT_EQ(clock.remaining(900), 0);
    // The last touch was at 601, so the nap is due at 781 and 81 remain at 700. Asking about 900
    // first changed nothing, because remaining only reads.
    EXPECT_DOUBLE_EQ(clock.remaining(700), 81);
}

}  // namespace zendry
