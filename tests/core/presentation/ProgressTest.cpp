/*
 * Checks the numbers behind the progress bar and the time-left text. Expected seconds per file
 * weigh each job in the batch fraction, and MonotonicProgress turns that kind of fraction into a
 * bar that does not slip back until the list settles. The time left comes from measured runs
 * instead, and a PDF's steps map to fixed spans of its own run. WorkActivity keeps one system
 * activity open while work goes on. Values that are not finite are fed in throughout, since they
 * must not reach the display.
 */
#include "core/presentation/MonotonicProgress.hpp"
#include "core/presentation/PDFProgress.hpp"
#include "core/presentation/TimeLeft.hpp"
#include "core/presentation/WorkActivity.hpp"
#include "core/presentation/WorkEstimate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/core/presentation/JobFixtures.hpp"

namespace zendry {
namespace {

using fixtures::job;
using Size = WorkEstimate::Size;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(WorkEstimate, ExpectedSecondsByKindOfFile) {
    // An image costs 1 second plus 3.5 per million pixels, so 12 million give 43. A PDF costs 3
    // plus 1.5 per page, counting at least one page. Both stop at 120. Video starts from 2 seconds
    // and grows with its length; a negative or NaN length counts as 0.
    const std::pair<Size, double> cases[] = {
        {Size::image(12'000'000), 43.0},
        {Size::image(50'000'000), 120.0},
        {Size::image(0), 1.0},
        {Size::image(-5), 1.0},
        {Size::pdf(0), 4.5},
        {Size::pdf(1), 4.5},
        {Size::pdf(10), 18.0},
        {Size::pdf(100), 120.0},
        {Size::video(60, 1920, 1080, 30), 36.5},
        {Size::video(60, 1920, 1080, 120), 36.5},  // the frame rate counts up to 30
        {Size::video(10, 3840, 2160, 60), 10.0},
        {Size::video(10, 0, 0, 0), 2.5},          // a tiny frame still costs 0.1
        {Size::video(-3, 1920, 1080, 30), 2.0},
        {Size::video(nan, 1920, 1080, nan), 2.0},
        {Size::video(7200, 3840, 2160, 60), 2.0 + 1.6 * 0.5 * 7200},  // no upper bound
    };
    for (const auto& [size, seconds] : cases)
        EXPECT_DOUBLE_EQ(WorkEstimate::seconds(size), seconds) << static_cast<int>(size.kind) << " " << seconds;
    // These equal the estimates for a typical file of the kind: 30 seconds of 1920 × 1080 video (2
    // + 30 × 0.575), 8 PDF pages (3 + 12) and 3 million pixels (1 + 10.5). A name without an
    // extension is treated as an image.
    EXPECT_EQ(WorkEstimate::fallback("clip.mov"), 19.25);
    EXPECT_EQ(WorkEstimate::fallback("scan.pdf"), 15.0);
    EXPECT_EQ(WorkEstimate::fallback("photo.heic"), 11.5);
    EXPECT_EQ(WorkEstimate::fallback("notes"), 11.5);
}

TEST(BatchProgress, JobsWeighByTheirExpectedTime) {
    std::vector<Job> jobs = {job("scan.pdf", JobState::queued), job("photo.png", JobState::queued)};
    EXPECT_EQ(batchprogress::fraction(jobs), 0.0);
    jobs[1].state = JobState::ready;
    // With no expected time set, the fallbacks 15 and 11.5 are the weights, together 26.5. The
    // finished photo contributes its full 11.5.
    EXPECT_DOUBLE_EQ(batchprogress::fraction(jobs), 11.5 / 26.5);
    jobs[0].state = JobState::running;
    jobs[0].progress = 0.5;
    EXPECT_DOUBLE_EQ(batchprogress::fraction(jobs), (11.5 + 7.5) / 26.5);
    jobs[0].expectedSeconds = 100;
    jobs[0].progress = 7.0;  // held to 1
    EXPECT_DOUBLE_EQ(batchprogress::fraction(jobs), 1.0);
    jobs[0].progress = nan;
    // A stored expectation of 100 replaces the fallback of 15, making the total 111.5. NaN
    // progress counts as none, so only the photo's share remains.
    EXPECT_DOUBLE_EQ(batchprogress::fraction(jobs), 11.5 / 111.5);

    EXPECT_EQ(batchprogress::fraction(std::vector<Job>{}), 0.0);
    Job weightless = job("a.png", JobState::ready);
    weightless.expectedSeconds = 0;
    // A total weight of 0 must give 0, not a division by zero.
    EXPECT_EQ(batchprogress::fraction(std::vector<Job>{weightless}), 0.0);
}

TEST(JobProgress, OnlyARunningJobTakesAResult) {
    const WorkerResult result = WorkerResult::make(Outcome::ready, "WebP copy · Zendry quality", 1000, 500, "result.webp");
    for (JobState state : jobstate::allCases) {
        if (state == JobState::running) continue;
        Job j = job("a.png", state);
        // A late result, for example after a cancel, must leave the job untouched, so the whole
        // job is compared and not just its state.
        const Job before = j;
        EXPECT_FALSE(jobprogress::receive(j, result));
        EXPECT_EQ(j, before);
    }
    const std::pair<Outcome, JobState> outcomes[] = {{Outcome::ready, JobState::ready},
                                                     {Outcome::unchanged, JobState::unchanged},
                                                     {Outcome::skipped, JobState::skipped},
                                                     {Outcome::failed, JobState::failed}};
    for (const auto& [outcome, state] : outcomes) {
        Job j = job("a.png", JobState::running);
        WorkerResult r = result;
        r.outcome = outcome;
        EXPECT_TRUE(jobprogress::receive(j, r));
        EXPECT_EQ(j.state, state);
        EXPECT_EQ(j.response, r);
        EXPECT_EQ(j.detail, "WebP copy · Zendry quality");
    }
}

TEST(JobProgress, ProgressOnlyMovesForward) {
    Job j = job("a.png", JobState::running);
    // Values that are not finite are ignored and leave progress unset. Lower values keep the
    // highest one so far, and values above 1 are held to 1.
    const std::pair<double, std::optional<double>> steps[] = {
        {inf, std::nullopt}, {nan, std::nullopt}, {0.6, 0.6}, {0.4, 0.6}, {-1, 0.6}, {1.7, 1.0}, {0.9, 1.0},
    };
    for (const auto& [value, stored] : steps) {
        jobprogress::advance(j, value);
        EXPECT_EQ(j.progress, stored) << value;
    }
    Job queued = job("a.png", JobState::queued);
    jobprogress::advance(queued, 0.5);
    EXPECT_EQ(queued.progress, std::nullopt);
    EXPECT_EQ(jobprogress::doneShare(queued), 0.0);
    EXPECT_EQ(jobprogress::doneShare(job("a.png", JobState::running)), 0.0);
    // A cancelled job counts as fully done, so a batch can still reach the end.
    EXPECT_EQ(jobprogress::doneShare(job("a.png", JobState::cancelled)), 1.0);
}

TEST(MonotonicProgress, TheBarNeverMovesBack) {
    struct Step {
        double real;
        bool settled;
        double shown;
    };
    // The third step shows the catch-up. After the drop the real value sits at 0.2 while the bar
    // shows 0.5. Going to 0.6 covers half of the remaining 0.8, so the bar covers half of its own
    // remaining 0.5 and shows 0.75.
    const Step steps[] = {
        {0.5, false, 0.5},
        {0.2, false, 0.5},   // files were added: the bar holds
        {0.6, false, 0.75},  // then covers the rest in proportion
        {1.0, false, 1.0},
        {0.0, true, 0.0},    // a settled list starts over
        {0.3, false, 0.3},
        {nan, false, 0.3},   // not a number: the last real value again
        {-inf, false, 0.3},
        {1.5, false, 1.0},
        {0.5, false, 1.0},
        {0.9, false, 1.0},
    };
    MonotonicProgress bar;
    for (const Step& s : steps) {
        bar.update(s.real, s.settled);
        EXPECT_DOUBLE_EQ(bar.shown(), s.shown) << s.real;
    }
    bar.update(0.7, true);
    // A settled update resets the whole state, not only the shown value. Otherwise the next list
    // would inherit the old catch-up.
    EXPECT_EQ(bar, MonotonicProgress());

    // A drop to 1 leaves nothing to cover.
    MonotonicProgress full;
    full.update(0.4, false);
    full.update(1.0, false);
    EXPECT_EQ(full.shown(), 1.0);
}

TEST(TimeLeft, GuessesFromMeasuredRunsOnly) {
    auto measured = [](double seconds) {
        Job j = job("a.png", JobState::ready);
        j.balancedSeconds = seconds;
        return j;
    };
    std::vector<Job> jobs = {measured(10), job("q.png", JobState::queued)};
    // One measured run is not enough for a guess, even with a file waiting.
    EXPECT_EQ(timeleft::files(jobs, 1), std::nullopt);
    jobs = {measured(10), measured(20)};
    EXPECT_EQ(timeleft::files(jobs, 1), std::nullopt);  // nothing left
    for (int i = 0; i < 5; ++i) jobs.push_back(job("q.png", i < 2 ? JobState::running : JobState::queued));
    // The two runs average 15 seconds and five files are left, running ones included: 5 × 15 / 2
    // lanes = 37.5. A lane count of 0 is taken as 1, which gives 75.
    EXPECT_DOUBLE_EQ(*timeleft::files(jobs, 2), 37.5);
    EXPECT_DOUBLE_EQ(*timeleft::files(jobs, 0), 75.0);
    EXPECT_DOUBLE_EQ(*timeleft::files(jobs, 9), 15.0);  // at most one lane per file

    const std::tuple<double, const char*, const char*> phrases[] = {
        {0, "less than a minute", "menos de un minuto"},
        {59.9, "less than a minute", "menos de un minuto"},
        {nan, "less than a minute", "menos de un minuto"},
        {60, "about 1 min", "unos 1 min"},
        {89, "about 1 min", "unos 1 min"},
        {90, "about 2 min", "unos 2 min"},  // halves away from zero
        {150, "about 3 min", "unos 3 min"},
        {3600, "about 60 min", "unos 60 min"},
        {inf, "about 9000000000000000000 min", "unos 9000000000000000000 min"},
    };
    for (const auto& [seconds, english, spanish] : phrases) {
        EXPECT_EQ(timeleft::phrase(seconds, Language::english), english) << seconds;
        EXPECT_EQ(timeleft::phrase(seconds, Language::spanish), spanish) << seconds;
    }
}

TEST(PDFProgress, StepsSpanTheirShareOfTheRun) {
    using pdfprogress::Step;
    struct Case {
        Step step;
        double share;
        bool ladder;
        double fraction;
    };
    // Shares are held to 0 to 1, and values that are not finite count as 0. Without a ladder, the
    // ladder and proof steps stay at 0.25 and lossless takes the whole span from there to 0.95, so
    // halfway is 0.6. Finishing ends at 0.99, leaving 1 for the real end.
    const Case cases[] = {
        {Step::reading, 0, true, 0.0},
        {Step::reading, 1, true, 0.05},
        {Step::preserving, 0.5, false, 0.175},
        {Step::ladder, 0.5, true, 0.375},
        {Step::ladder, 0.5, false, 0.25},
        {Step::ladder, 1, false, 0.25},
        {Step::proof, 0.5, true, 0.7},
        {Step::proof, 0.9, false, 0.25},
        {Step::lossless, 0.5, false, 0.6},
        {Step::lossless, 2, true, 0.95},
        {Step::finishing, 1, true, 0.99},
        {Step::finishing, -1, false, 0.95},
        {Step::finishing, nan, true, 0.95},
        {Step::finishing, inf, true, 0.95},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(pdfprogress::fraction(c.step, c.share, c.ladder), c.fraction)
            << pdfprogress::rawValue(c.step) << " " << c.share << " " << c.ladder;

    for (Step s : pdfprogress::allCases) EXPECT_EQ(pdfprogress::fromRawValue(pdfprogress::rawValue(s)), s);
    EXPECT_EQ(pdfprogress::fromRawValue(-1), std::nullopt);
    EXPECT_EQ(pdfprogress::fromRawValue(6), std::nullopt);

    // The limit is one more than the halvings needed to bring the rungs down to one: 8 takes 3
    // halvings, so 4 probes, and 9 needs 5. Counts below 1 still allow one probe.
    const std::pair<int, int> probes[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {8, 4}, {9, 5}, {1024, 11}};
    for (const auto& [rungs, most] : probes) EXPECT_EQ(pdfprogress::maxProbes(rungs), most) << rungs;

    // Eight rungs allow 4 probes. The undecided image has used 2 of them, a share of 0.5, and the
    // decided one counts as 1, so the mean is 0.75.
    EXPECT_DOUBLE_EQ(pdfprogress::ladderShare({2, 3}, {false, true}, 8), 0.75);
    EXPECT_DOUBLE_EQ(pdfprogress::ladderShare({9}, {false}, 8), 0.9);  // an undecided image stays below 0.9
    EXPECT_EQ(pdfprogress::ladderShare({}, {}, 8), 0.0);
    // Lists of different lengths cannot be paired up, so the share is 0.
    EXPECT_EQ(pdfprogress::ladderShare({1, 2}, {true}, 8), 0.0);
}

TEST(WorkActivity, HoldsOneActivityWhileWorking) {
    std::vector<std::string> calls;
    int next = 0;
    WorkActivity activity(
        [&](const std::string& reason) {
            // The log records the order as well as the number of calls. The token counts up, so
            // the end entry proves that the token handed back is the one begin returned.
            calls.push_back("begin " + reason);
            return WorkActivity::Token(++next);
        },
        [&](WorkActivity::Token token) { calls.push_back("end " + std::to_string(std::any_cast<int>(token))); });
    activity.set(false);
    EXPECT_FALSE(activity.isHeld());
    activity.set(true);
    activity.set(true);
    EXPECT_TRUE(activity.isHeld());
    activity.set(false);
    activity.set(false);
    activity.set(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin Zendry is compressing your files", "end 1",
                                                "begin Zendry is compressing your files"}));
}

TEST(WorkActivity, AFailedBeginHoldsNothingAndDroppingNeverEnds) {
    int begins = 0;
    int ends = 0;
    {
        WorkActivity activity(
            [&](const std::string&) -> WorkActivity::Token {
                // The first begin fails and the exception reaches the caller. Since nothing is
                // held afterwards, the next set(true) tries again instead of assuming the activity
                // is open.
                if (++begins == 1) throw std::runtime_error("no inhibitor");
                return 7;
            },
            [&](WorkActivity::Token) { ++ends; });
        EXPECT_THROW(activity.set(true), std::runtime_error);
        EXPECT_FALSE(activity.isHeld());
        activity.set(true);
        EXPECT_TRUE(activity.isHeld());
    }
    EXPECT_EQ(begins, 2);
    // The activity was still held when it left the scope, so its destructor does not call end. An
    // owner that wants the end must call set(false) first.
    EXPECT_EQ(ends, 0);
}

TEST(WorkActivity, LanesOnManyThreadsShareOneActivity) {
    int begins = 0;
    int ends = 0;
    WorkActivity activity([&](const std::string&) { return WorkActivity::Token(++begins); }, [&](WorkActivity::Token) { ++ends; });
    std::vector<std::thread> lanes;
    for (int t = 0; t < 4; ++t)
        lanes.emplace_back([&] {
            // The 2000 calls from four threads must lead to a single begin. Checking and taking
            // the activity therefore has to be one indivisible step inside set.
            for (int i = 0; i < 500; ++i) activity.set(true);
        });
    // Joining first ensures that no lane can take the activity again after the release below.
    for (auto& lane : lanes) lane.join();
    activity.set(false);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace zendry
