/*
 * Drives the performance, the moment and the motion permission on a hand-moved clock, so minutes
 * of idle cues and naps run at once and their times can be compared to a millionth of a second. A
 * test sets the system state and activity, calls start() or show(), then advances the clock; due
 * callbacks run inside that call and write poses to the stage. The fixture logs each pose change
 * with its time, and gestures are recognised afterwards by matching that log against their beats.
 * Holds, naps and snaps are read straight from the stage.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "app/mascot/PipMoment.hpp"
#include "app/mascot/PipPerformance.hpp"

namespace zendry {
namespace {

// Time that moves only when a test says so; waits run in order of their due time.
class VirtualClock : public PipClock {
public:
    double now() const override { return now_; }
    // The key is the due time plus a running number, so waits due at the same moment run in the
    // order they were asked for. A negative delay counts as zero and still waits for the next
    // advance() instead of running here.
    void after(double seconds, QObject* context, std::function<void()> then) override {
        waits_.emplace(std::pair(now_ + std::max(0.0, seconds), next_++), Wait{context, std::move(then)});
    }
    void advance(double seconds) {
        const double end = now_ + seconds;
        // The map is read afresh on each pass because a callback may add waits, and those run in
        // this same call if they fall due before the end. The 1e-9 lets a sum such as 179.9 + 0.1
        // count as 180 despite rounding. A chain of zero-second waits that keeps renewing itself
        // would never leave this loop.
        while (!waits_.empty() && waits_.begin()->first.first <= end + 1e-9) {
            // Taking the wait out before running it keeps it valid while its callback changes the
            // map.
            auto wait = waits_.extract(waits_.begin());
            // The clock stands at the wait's due time during the callback, so whatever it
            // schedules or logs is timed from there and not from the end of the advance.
            now_ = std::max(now_, wait.key().first);
            if (wait.mapped().context) wait.mapped().then();
        }
        now_ = end;
    }

private:
    struct Wait {
        // Becomes null when the object is destroyed, and the callback is then dropped, as it is
        // when no context was given.
        QPointer<QObject> context;
        std::function<void()> then;
    };
    double now_ = 1000;
    unsigned long next_ = 0;
    std::map<std::pair<double, unsigned long>, Wait> waits_;
};

struct Written {
    double at;
    PipPose pose;
};

// The real stage and performance on virtual time, with every pose the performance writes.
struct Performance {
    VirtualClock clock;
    PipSystemState system;
    PipStage stage;
    PipPerformance performance{stage, system, clock};
    std::vector<Written> written;
    const double start = clock.now();

    Performance() {
        // Logs changes only, so a beat that repeats the pose before it is expected to leave no
        // entry. played() relies on this.
        QObject::connect(&stage, &PipStage::poseChanged, [this] { written.push_back({clock.now(), stage.pose()}); });
    }

    // The times at which the gesture began, each of its beats following on time.
    std::vector<double> played(PipGesture gesture) const {
        const auto beats = pipgesture::beats(gesture);
        std::vector<double> starts;
        for (size_t i = 0; i < written.size(); ++i) {
            if (!(written[i].pose == beats[0].pose)) continue;
            double at = written[i].at + beats[0].duration;
            bool follows = true;
            for (size_t b = 1, j = i + 1; b < beats.size() && follows; ++b) {
                // No entry to look for: the time moves on, but j stays at the next logged pose.
                if (beats[b].pose == beats[b - 1].pose) {
                    at += beats[b].duration;
                    continue;
                }
                follows = j < written.size() && written[j].pose == beats[b].pose && std::abs(written[j].at - at) < 1e-6;
                at += beats[b].duration;
                ++j;
            }
            if (follows) starts.push_back(written[i].at);
        }
        return starts;
    }
    // The limit is an absolute clock time while the results count from the start, so callers
    // comparing with an absolute time add p.start back.
    std::vector<double> since(PipGesture gesture, double from) const {
        std::vector<double> after;
        for (double t : played(gesture))
            if (t >= from) after.push_back(t - start);
        return after;
    }
};

double length(PipGesture gesture) { return pipgesture::duration(gesture); }

TEST(PipPerformance, GreetsThenCyclesTheIdleCuesWithTheirPauses) {
    Performance p;
    p.performance.start();
    p.clock.advance(120);
    using G = PipGesture;
    EXPECT_EQ(p.since(G::greeting, p.start), std::vector<double>{0});
    // Each pause runs from the end of one gesture to the beginning of the next: 8 seconds before
    // curious, 11 before stretch, 14 before hop, then 8 again as the cycle wraps.
    const double curious = length(G::greeting) + 8;
    const double stretch = curious + length(G::curious) + 11;
    const double hop = stretch + length(G::stretch) + 14;
    ASSERT_GE(p.since(G::curious, p.start).size(), 2u);
    EXPECT_NEAR(p.since(G::curious, p.start)[0], curious, 1e-6);
    EXPECT_NEAR(p.since(G::curious, p.start)[1], hop + length(G::hop) + 8, 1e-6);
    EXPECT_NEAR(p.since(G::stretch, p.start).at(0), stretch, 1e-6);
    EXPECT_NEAR(p.since(G::hop, p.start).at(0), hop, 1e-6);
}

TEST(PipPerformance, WorksEveryTwoSecondsAfterTheLastWorkingEnds) {
    Performance p;
    p.performance.setActivity(PipActivity::working());
    p.performance.start();
    // With a working length of L, runs begin at 0, L + 2 and 2L + 4. The third ends at 3L + 4 and
    // a fourth would begin at 3L + 6, so stopping at 3L + 4.5 leaves exactly three.
    p.clock.advance(3 * length(PipGesture::working) + 4.5);
    const auto runs = p.since(PipGesture::working, p.start);
    ASSERT_EQ(runs.size(), 3u);
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_NEAR(runs[i], i * (length(PipGesture::working) + 2), 1e-6);
    EXPECT_TRUE(p.played(PipGesture::greeting).empty());
}

TEST(PipPerformance, ReactsOncePerBatchAndNeverToOneThatSettledWhileCovered) {
    Performance p;
    p.performance.start();
    p.clock.advance(1);
    // The number tells batches apart: a restart with the same one plays nothing new, while batch 2
    // below gets its own reaction.
    p.performance.setActivity(PipActivity::reacting(PipReaction::celebrate, 1));
    p.clock.advance(5);
    EXPECT_EQ(p.played(PipGesture::celebration).size(), 1u);
    // Any restart re-evaluates the same batch without replaying it.
    p.performance.setHold(PipHold::anticipating);
    p.performance.setHold(std::nullopt);
    p.clock.advance(5);
    EXPECT_EQ(p.played(PipGesture::celebration).size(), 1u);
    p.performance.setActivity(PipActivity::reacting(PipReaction::shrug, 2));
    p.clock.advance(5);
    EXPECT_EQ(p.played(PipGesture::shrug).size(), 1u);

    p.performance.setCovered(true);
    // The batch arrives while the mascot is covered. The minute after uncovering shows that its
    // reaction is dropped and not merely postponed.
    p.performance.setActivity(PipActivity::reacting(PipReaction::concern, 3));
    p.clock.advance(5);
    p.performance.setCovered(false);
    p.clock.advance(60);
    EXPECT_TRUE(p.played(PipGesture::concern).empty());
    EXPECT_EQ(p.played(PipGesture::greeting).size(), 1u);  // motion stayed enabled: no second greeting
}

TEST(PipPerformance, HoldsAnticipationWhileFilesAreOverTheWindow) {
    Performance p;
    p.performance.start();
    // One second past the greeting lies within the 8-second pause before the curious cue, so the
    // hold interrupts a wait and not a gesture.
    p.clock.advance(length(PipGesture::greeting) + 1);
    p.performance.setHold(PipHold::anticipating);
    EXPECT_EQ(p.stage.pose(), piphold::pose(PipHold::anticipating));
    // Counted after the hold has written its own pose, so any later entry would be a cue breaking
    // through.
    const size_t before = p.written.size();
    p.clock.advance(60);
    EXPECT_EQ(p.written.size(), before);  // held: no idle cues

    p.performance.setHold(std::nullopt);
    EXPECT_EQ(p.stage.pose(), PipPose());
    const double released = p.clock.now();
    p.clock.advance(30);
    // The idle cycle goes on where it was (the curious cue was taken when the hold began), after the release
    // beat and the next cue's pause.
    EXPECT_TRUE(p.since(PipGesture::curious, released).empty());
    EXPECT_NEAR(p.since(PipGesture::stretch, released).at(0) + p.start, released + piphold::release(PipHold::anticipating) + 11, 1e-6);
}

TEST(PipPerformance, NapsAfterThreeMinutesWithoutInputAndWakesStartled) {
    Performance p;
    p.performance.setNapsWhenIdle(true);
    p.performance.start();
    p.clock.advance(170);
    p.performance.touch();  // moves the nap to 350
    // The touch at 170 restarts the 180 seconds: 170 + 179.9 is 349.9, still awake, and the next
    // 0.1 reaches 350.
    p.clock.advance(179.9);
    EXPECT_FALSE(p.performance.napping());
    p.clock.advance(0.1);
    EXPECT_TRUE(p.performance.napping());
    EXPECT_EQ(p.stage.pose(), piphold::pose(PipHold::napping));
    p.clock.advance(600);
    EXPECT_TRUE(p.performance.napping());

    p.performance.touch();
    EXPECT_FALSE(p.performance.napping());
    EXPECT_EQ(p.stage.pose(), PipPose());
    const double woke = p.clock.now();
    p.clock.advance(5);
    // Waking first returns to neutral and lasts the nap's release time; only then does the
    // startled gesture begin.
    EXPECT_NEAR(p.since(PipGesture::startled, woke).at(0) + p.start, woke + piphold::release(PipHold::napping), 1e-6);
    EXPECT_EQ(p.played(PipGesture::greeting).size(), 1u);
}

TEST(PipPerformance, NeverNapsWhileTheListHoldsJobsAndWakesWhenMotionTurnsOff) {
    Performance p;
    p.performance.start();
    // Napping has to be switched on: far more than three minutes pass here without it.
    p.clock.advance(1000);
    EXPECT_FALSE(p.performance.napping());
    p.performance.setNapsWhenIdle(true);
    p.clock.advance(180);
    ASSERT_TRUE(p.performance.napping());
    p.performance.setNapsWhenIdle(false);  // the first job arrived
    EXPECT_FALSE(p.performance.napping());

    p.performance.setNapsWhenIdle(true);
    p.clock.advance(180);
    ASSERT_TRUE(p.performance.napping());
    // Low power ends the nap although no input came and naps are still allowed, and leaves the
    // neutral pose.
    p.system.setLowPower(true);
    EXPECT_FALSE(p.performance.napping());
    EXPECT_EQ(p.stage.pose(), PipPose());
}

TEST(PipPerformance, InputAnywhereAndPointerMovementOverTheContentPutTheNapOff) {
    using Send = std::function<void(QWidget& inside, QWidget& outside)>;
    const std::vector<std::pair<const char*, Send>> inputs{
        {"move over the content", [](QWidget& inside, QWidget&) {
             QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(&inside, &move);
         }},
        {"press elsewhere", [](QWidget&, QWidget& outside) {
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                               Qt::NoModifier);
             QApplication::sendEvent(&outside, &press);
         }},
        {"key elsewhere", [](QWidget&, QWidget& outside) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
             QApplication::sendEvent(&outside, &key);
         }},
    };
    for (const auto& [name, send] : inputs) {
        Performance p;
        QWidget content, outside;
        content.setMouseTracking(true);
        // Declared after its parent, so it is destroyed first and detaches itself; in the other
        // order content would delete an object that lives on the stack.
        QWidget inside(&content);
        new PipInputMonitor(p.performance, &content);
        p.performance.setNapsWhenIdle(true);
        p.performance.start();
        p.clock.advance(170);
        send(inside, outside);
        // Without the input the nap would have begun at 180. At 170 + 179 = 349 the mascot is
        // still awake, and one second later it sleeps, so the count restarted exactly at the
        // input.
        p.clock.advance(179);
        EXPECT_FALSE(p.performance.napping()) << name;
        p.clock.advance(1);
        EXPECT_TRUE(p.performance.napping()) << name;
    }
    // A release alone is no input.
    Performance p;
    QWidget content;
    new PipInputMonitor(p.performance, &content);
    p.performance.setNapsWhenIdle(true);
    p.performance.start();
    p.clock.advance(170);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&content, &release);
    // This reaches 180 seconds from the start, so the nap comes on its first schedule and the
    // release at 170 moved nothing.
    p.clock.advance(10);
    EXPECT_TRUE(p.performance.napping());
}

TEST(PipPerformance, ReducedMotionShowsHoldExpressionsAtOnceAndPlaysNothing) {
    Performance p;
    p.system.setReduceMotion(true);
    p.performance.setNapsWhenIdle(true);
    p.performance.start();
    p.clock.advance(60);
    EXPECT_TRUE(p.written.empty());
    p.performance.setHold(PipHold::anticipating);
    // With reduced motion a hold shows its expression, which is looked up separately from the full
    // pose used when motion is on.
    EXPECT_EQ(p.stage.pose(), piphold::expression(PipHold::anticipating));
    EXPECT_EQ(p.stage.shown(), piphold::expression(PipHold::anticipating));  // not animated
    p.performance.setHold(std::nullopt);
    p.clock.advance(180);
    EXPECT_EQ(p.stage.shown(), piphold::expression(PipHold::napping));
    p.performance.touch();
    EXPECT_EQ(p.stage.shown(), PipPose());
    p.clock.advance(30);
    // The startled gesture that otherwise follows a nap is left out too.
    EXPECT_TRUE(p.played(PipGesture::startled).empty());
}

TEST(PipPerformance, LowPowerBackgroundOrCoveredSnapsToNeutralMidGesture) {
    const std::vector<std::pair<const char*, std::function<void(Performance&)>>> stoppers{
        {"low power", [](Performance& p) { p.system.setLowPower(true); }},
        {"background", [](Performance& p) { p.performance.setScenePhase(PipScenePhase::background); }},
        {"covered", [](Performance& p) { p.performance.setCovered(true); }},
    };
    for (const auto& [name, stop] : stoppers) {
        Performance p;
        p.performance.start();
        // Half of the first beat puts the stop in the middle of a gesture; the assertion after it
        // makes sure there is a pose to snap back from.
        p.clock.advance(pipgesture::beats(PipGesture::greeting)[0].duration / 2);
        ASSERT_NE(p.stage.pose(), PipPose()) << name;
        stop(p);
        EXPECT_EQ(p.stage.pose(), PipPose()) << name;
        // Checking the shown pose as well as the written one rules out a gradual return to
        // neutral.
        EXPECT_EQ(p.stage.shown(), PipPose()) << name;
        const size_t before = p.written.size();
        p.clock.advance(120);
        EXPECT_EQ(p.written.size(), before) << name;
    }
}

TEST(PipPerformance, AnInactiveApplicationStillReactsButDoesNotGreet) {
    Performance p;
    p.system.setAppActive(false);
    p.performance.start();
    p.clock.advance(30);
    // Neither the greeting nor an idle cue was written in 30 seconds, yet the reaction below plays
    // in the same inactive application.
    EXPECT_TRUE(p.written.empty());
    p.performance.setActivity(PipActivity::reacting(PipReaction::celebrate, 1));
    p.clock.advance(30);
    EXPECT_EQ(p.played(PipGesture::celebration).size(), 1u);
    EXPECT_TRUE(p.played(PipGesture::greeting).empty());
}

TEST(PipMoment, PlaysItsGestureOnceAndOnlySnapsToRestAfterACancelledRun) {
    VirtualClock clock;
    PipSystemState system;
    PipMoment moment(34, PipGesture::peek, true, system, clock);
    moment.show();
    EXPECT_TRUE(moment.played());
    EXPECT_EQ(moment.pose(), pipgesture::beats(PipGesture::peek)[0].pose);
    clock.advance(pipgesture::beats(PipGesture::peek)[0].duration / 2);
    // A moment needs the active application even to continue, unlike the reaction in the test
    // above. The run counts as its one play, so becoming active again does not start another.
    system.setAppActive(false);  // cancels the run
    EXPECT_EQ(moment.pose(), PipPose());
    EXPECT_EQ(moment.shownPose(), PipPose());
    system.setAppActive(true);
    clock.advance(30);
    EXPECT_EQ(moment.pose(), PipPose());
}

TEST(PipMoment, WaitsForItsCueAndForMotionBeforeItPlays) {
    VirtualClock clock;
    PipSystemState system;
    system.setReduceMotion(true);
    PipMoment moment(34, PipGesture::greeting, false, system, clock);
    moment.show();
    moment.setCued(true);
    EXPECT_FALSE(moment.played());
    EXPECT_EQ(moment.shownPose(), PipPose());
    // The cue given during reduced motion is remembered: allowing motion is enough to start the
    // play, with no second cue.
    system.setReduceMotion(false);
    EXPECT_TRUE(moment.played());
    clock.advance(length(PipGesture::greeting) + 1);
    // A run that completes stays on its last beat's pose.
    EXPECT_EQ(moment.pose(), pipgesture::beats(PipGesture::greeting).back().pose);
}

// A sheet makes its moment before it appears: the one play waits for the first show, and a second show
// does not repeat it.
TEST(PipMoment, PlaysWhenFirstShownNotWhenMade) {
    VirtualClock clock;
    PipSystemState system;
    PipMoment moment(34, PipGesture::peek, true, system, clock);
    clock.advance(30);
    EXPECT_FALSE(moment.played());
    // Until it plays, the moment stands in the gesture's entrance pose. The entrance is optional
    // and is read here unchecked, which peek allows because it has one.
    EXPECT_EQ(moment.pose(), *pipgesture::entrance(PipGesture::peek));
    moment.show();
    EXPECT_TRUE(moment.played());
    EXPECT_EQ(moment.pose(), pipgesture::beats(PipGesture::peek)[0].pose);
    moment.hide();
    EXPECT_EQ(moment.pose(), PipPose());
    moment.show();
    clock.advance(30);
    EXPECT_EQ(moment.pose(), PipPose());
}

TEST(PipPermission, DecidesMotionInItsOrder) {
    struct Case {
        bool lowPower, reduce, active;
        PipScenePhase phase;
        PipMotion motion;
        bool lively;
    };
    using S = PipScenePhase;
    // The last row has nothing in the way, and each of the others changes one condition from it.
    // Low power and a background scene turn motion off, and reduced motion makes it still. An
    // inactive application or scene keeps it animated but not lively.
    for (const Case& c : {Case{true, false, true, S::active, PipMotion::off, false},
                          Case{false, false, true, S::background, PipMotion::off, false},
                          Case{false, true, true, S::active, PipMotion::still, false},
                          Case{false, false, false, S::active, PipMotion::animated, false},
                          Case{false, false, true, S::inactive, PipMotion::animated, false},
                          Case{false, false, true, S::active, PipMotion::animated, true}}) {
        PipSystemState system;
        system.setLowPower(c.lowPower);
        system.setReduceMotion(c.reduce);
        system.setAppActive(c.active);
        const PipPermission permission{system, c.phase};
        EXPECT_EQ(permission.motion(), c.motion);
        EXPECT_EQ(permission.lively(), c.lively);
    }
}

}  // namespace
}  // namespace zendry
