/*
 * Feeds a tracker successive snapshots of jobs and their outcomes and checks what it reports:
 * resting, working or reacting. A batch opens when a snapshot holds a pending job and closes when
 * none is pending. The outcomes of the batch's jobs then pick one reaction, tagged with the
 * batch's number. The tracker carries state between updates, so the order of the snapshots in each
 * test matters.
 */
#include "core/presentation/PipActivityTracker.hpp"

#include <gtest/gtest.h>

namespace zendry {

namespace {
using Tracker = PipActivityTracker<int>;
using O = FileOutcome;
}  // namespace

TEST(PipReaction, SettledOutcomesPickTheFirstRuleThatHolds) {
    struct Case {
        std::vector<FileOutcome> outcomes;
        std::optional<PipReaction> reaction;
    };
    // Concern outranks celebrate, which outranks shrug, wherever the outcome stands in the list:
    // one problem wins over an earlier lighter file. Cancelled files alone, like an empty list,
    // give no reaction.
    const Case cases[] = {
        {{O::lighter, O::problem, O::alreadySmall}, PipReaction::concern},
        {{O::alreadySmall, O::lighter, O::canceled}, PipReaction::celebrate},
        {{O::alreadySmall, O::canceled}, PipReaction::shrug},
        {{O::canceled}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pipreaction::settled(c.outcomes), c.reaction);
    EXPECT_EQ(pipreaction::gesture(PipReaction::celebrate), PipGesture::celebration);
    EXPECT_EQ(pipreaction::gesture(PipReaction::shrug), PipGesture::shrug);
    EXPECT_EQ(pipreaction::gesture(PipReaction::concern), PipGesture::concern);
}

TEST(PipActivityTracker, OneJobWorksThenReactsOnce) {
    Tracker t;
    EXPECT_EQ(t.activity(), PipActivity::resting());
    t.update({{1, O::pending}});
    EXPECT_EQ(t.activity(), PipActivity::working());
    t.update({{1, O::lighter}});
    EXPECT_EQ(t.activity(), PipActivity::reacting(PipReaction::celebrate, 1));
    // Repeating a settled snapshot must not open a new batch. The number stays 1, and that number
    // is how a consumer knows the reaction is not new.
    t.update({{1, O::lighter}});
    EXPECT_EQ(t.activity(), PipActivity::reacting(PipReaction::celebrate, 1));
    // An empty list while nothing was pending rests, also from reacting.
    t.update({});
    EXPECT_EQ(t.activity(), PipActivity::resting());
}

TEST(PipActivityTracker, JobsAddedWhileOthersRunJoinTheBatch) {
    Tracker t;
    t.update({{1, O::pending}});
    // Job 1 has settled by now but stays in the batch, because jobs 2 and 3 became pending in the
    // same snapshot that settled it.
    t.update({{1, O::lighter}, {2, O::pending}, {3, O::pending}});
    EXPECT_EQ(t.activity(), PipActivity::working());
    t.update({{1, O::lighter}, {2, O::problem}, {3, O::pending}});
    EXPECT_EQ(t.activity(), PipActivity::working());
    t.update({{1, O::lighter}, {2, O::problem}, {3, O::alreadySmall}});
    EXPECT_EQ(t.activity(), PipActivity::reacting(PipReaction::concern, 1));
    // The next batch covers only its own jobs.
    t.update({{1, O::lighter}, {2, O::problem}, {3, O::alreadySmall}, {4, O::pending}});
    // Job 4 alone forms batch 2. Had job 2's problem still counted, the reaction would be concern
    // instead of shrug.
    t.update({{1, O::lighter}, {2, O::problem}, {3, O::alreadySmall}, {4, O::alreadySmall}});
    EXPECT_EQ(t.activity(), PipActivity::reacting(PipReaction::shrug, 2));
}

TEST(PipActivityTracker, BatchesWithoutReactionRestButStillCount) {
    Tracker t;
    t.update({{1, O::pending}});
    t.update({{1, O::canceled}});
    EXPECT_EQ(t.activity(), PipActivity::resting());
    // Jobs removed before they settled give no outcome at all.
    t.update({{1, O::canceled}, {2, O::pending}});
    // Job 2 vanishes while pending, which closes batch 2 without an outcome. The number is still
    // used up, so job 3 reacts as batch 3.
    t.update({{1, O::canceled}});
    EXPECT_EQ(t.activity(), PipActivity::resting());
    t.update({{1, O::canceled}, {3, O::pending}});
    t.update({{1, O::canceled}, {3, O::lighter}});
    EXPECT_EQ(t.activity(), PipActivity::reacting(PipReaction::celebrate, 3));
}

TEST(PipActivityTracker, FinishedJobsNeverSeenPendingFormNoBatch) {
    Tracker t;
    // Jobs that arrive already finished are not counted later either: job 2's problem does not
    // turn job 3's celebration into concern, and the first real batch is still number 1.
    t.update({{1, O::lighter}, {2, O::problem}});
    EXPECT_EQ(t.activity(), PipActivity::resting());
    t.update({{1, O::lighter}, {2, O::problem}, {3, O::pending}});
    t.update({{1, O::lighter}, {2, O::problem}, {3, O::lighter}});
    EXPECT_EQ(t.activity(), PipActivity::reacting(PipReaction::celebrate, 1));
}

TEST(PipActivity, EqualityComparesReactionAndBatchOnlyWhenReacting) {
    EXPECT_NE(PipActivity::reacting(PipReaction::shrug, 1), PipActivity::reacting(PipReaction::shrug, 2));
    EXPECT_NE(PipActivity::reacting(PipReaction::shrug, 1), PipActivity::reacting(PipReaction::concern, 1));
    EXPECT_NE(PipActivity::working(), PipActivity::resting());
    EXPECT_EQ(PipActivity::working(), PipActivity::working());
}

}  // namespace zendry

namespace zendry {

TEST(PipActivityTracker, FollowsJobsByTheirUuid) {
    PipActivityTracker<> t;
    const Uuid a = Uuid::random(), b = Uuid::random();
    t.update({{a, FileOutcome::pending}, {b, FileOutcome::pending}});
    t.update({{a, FileOutcome::alreadySmall}, {b, FileOutcome::pending}});
    EXPECT_EQ(t.activity(), PipActivity::working());
    t.update({{a, FileOutcome::alreadySmall}, {b, FileOutcome::alreadySmall}});
    EXPECT_EQ(t.activity(), PipActivity::reacting(PipReaction::shrug, 1));
}

}  // namespace zendry
