/*
 * Checks how the queue decides whether another item may start. ScratchBudget judges disk space and
 * the single-item case, ParallelRules says how many lanes fit in memory and which items must run
 * alone, and queuelanes::next combines both while items run. The tests go in that order, so the
 * last table relies on limits settled earlier. The calls get their state as arguments, apart from
 * awaitAlternatives, which changes the job passed to it.
 */
#include "core/jobs/ParallelRules.hpp"
#include "core/scratch/ScratchBudget.hpp"
#include "core/sentences/ErrorFallback.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

using Step = ScratchBudget::Step;

// The extension in the name decides whether the job is an image, a PDF or a video. Passing nullopt
// for the bytes stands for a source of unknown size, which the PDF rule treats differently from a
// small one.
Job job(const std::string& name, JobState state = JobState::queued, std::optional<int64_t> bytes = 1000) {
    Job j(Uuid::random(), "/files/" + name);
    j.state = state;
    j.sourceBytes = bytes;
    return j;
}

TEST(ScratchBudget, LimitFromTheEnvironmentOnlyLowers) {
    struct Case {
        std::optional<std::string> value;
        int64_t limit;
    };
    // The override must be plain decimal digits with an optional plus sign, and it takes effect
    // just when it is positive and below 1,500,000,000. Anything else gives the standard limit:
    // "5e8" is not read as 500 million, a leading space spoils the number, and the twenty-digit
    // value must not wrap around into a small limit.
    const Case cases[] = {
        {std::nullopt, 1'500'000'000}, {"", 1'500'000'000},        {" 500000000", 1'500'000'000},
        {"5e8", 1'500'000'000},       {"500MB", 1'500'000'000},    {"+5e8", 1'500'000'000},
        {"+500000000", 500'000'000},  {"1499999999", 1'499'999'999}, {"1500000000", 1'500'000'000},
        {"9000000000", 1'500'000'000}, {"0", 1'500'000'000},        {"-5", 1'500'000'000},
        {"+", 1'500'000'000},         {"99999999999999999999", 1'500'000'000},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        if (c.value) env[ScratchBudget::environmentKey] = *c.value;
        EXPECT_EQ(ScratchBudget::fromEnvironment(env).limit, c.limit) << c.value.value_or("(none)");
    }
    // The reserve is two fifths of the limit, rounded down: 400,000,000 of 1,000,000,000, and 2 of
    // 7 (from 2.8). A negative limit is raised to 1.
    EXPECT_EQ(ScratchBudget(1'000'000'000).reserve(), 400'000'000);
    EXPECT_EQ(ScratchBudget(7).reserve(), 2);
    EXPECT_EQ(ScratchBudget(-3).limit, 1);
    // With a second amount of 0 even an oversized first one fits, so a tiny limit cannot block the
    // queue for good. Otherwise the sum counts: 10 + 1 exceeds 10.
    EXPECT_TRUE(ScratchBudget(10).fits(1'000'000, 0));
    EXPECT_FALSE(ScratchBudget(10).fits(10, 1));
}

TEST(ScratchBudget, StepWhenNothingRuns) {
    const auto budget = ScratchBudget::standard();
    const Job queued = job("a.png");
    EXPECT_EQ(budget.next({}, 0), Step::idle());
    EXPECT_EQ(budget.next({job("done.png", JobState::ready)}, 0), Step::idle());
    // The standard reserve is 600,000,000, so 900,000,000 held reaches the limit of 1,500,000,000
    // exactly and still starts. One byte more has to wait.
    EXPECT_EQ(budget.next({queued}, 900'000'000), Step::start(WorkItem::job(queued.id)));
    EXPECT_EQ(budget.next({queued}, 900'000'001), Step::waitForSpace(queued.id));
    EXPECT_EQ(ScratchBudget(5).next({queued}, 0), Step::start(WorkItem::job(queued.id)));
    Job withAlternative = job("b.png", JobState::ready);
    withAlternative.alternatives[Alternative::webp] = AlternativeState::queued();
    // The alternative is considered before the queued job, and lack of space ends it as not made
    // instead of making the queue wait.
    EXPECT_EQ(budget.next({queued, withAlternative}, 900'000'001), Step::notMade(withAlternative.id, Alternative::webp));
}

TEST(ScratchBudget, RetryRulesCompareWholeSentences) {
    Job j = job("a.png", JobState::ready);
    // Three failures that differ in wording alone. The trailing space on the last makes it another
    // sentence, so a prefix or trimmed comparison would wrongly allow a retry.
    j.alternatives[Alternative::webp] = AlternativeState::failed(ScratchBudget::notMadeYet);
    j.alternatives[Alternative::jpeg] = AlternativeState::failed(errorfallback::transient());
    j.alternatives[Alternative::keepEditing] = AlternativeState::failed(std::string(ScratchBudget::notMadeYet) + " ");
    EXPECT_TRUE(scratchbudget::mayRequest(j.alternatives[Alternative::webp]));
    EXPECT_TRUE(scratchbudget::mayRequest(j.alternatives[Alternative::jpeg]));
    EXPECT_FALSE(scratchbudget::mayRequest(j.alternatives[Alternative::keepEditing]));
    EXPECT_TRUE(scratchbudget::mayRequest(std::nullopt));
    EXPECT_FALSE(scratchbudget::mayRequest(AlternativeState::running()));
    EXPECT_FALSE(scratchbudget::mayRequest(AlternativeState::queued()));
    // Requeues less than mayRequest allows: the alternative that lacked space is queued again,
    // while the transient failure stays failed until someone asks for it.
    scratchbudget::awaitAlternatives(j);
    EXPECT_TRUE(j.alternatives[Alternative::webp].isQueued());
    EXPECT_TRUE(j.alternatives[Alternative::jpeg].isFailed());
    EXPECT_TRUE(j.alternatives[Alternative::keepEditing].isFailed());
}

TEST(ParallelRules, DecodingFallsBackToSerial) {
    const auto serial = ParallelRules::serial();
    // The extra key "x" has to be ignored, so this text decodes like one without it.
    const std::string good = R"({"schema":1,"imageJobsAtOnce":3,"exclusivePDFBytes":50000000,"memoryPerLaneBytes":2000000000,"x":1})";
    EXPECT_EQ(ParallelRules::decode(good), ParallelRules::make(3, 50'000'000, 2'000'000'000));
    // Every entry must give the serial rules as a whole, with no valid field kept. Several sit
    // just past a bound: 0 and 5 jobs, -1 PDF bytes, 1,999,999,999 bytes per lane. Others have the
    // wrong type, a missing key or a repeated one.
    const std::vector<std::optional<std::string>> bad = {
        std::nullopt,
        "",
        "{",
        "[]",
        R"({"schema":2,"imageJobsAtOnce":3,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
        R"({"schema":1,"imageJobsAtOnce":0,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
        R"({"schema":1,"imageJobsAtOnce":5,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
        R"({"schema":1,"imageJobsAtOnce":2.5,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
        R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":-1,"memoryPerLaneBytes":2000000000})",
        R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":0,"memoryPerLaneBytes":1999999999})",
        R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":0,"memoryPerLaneBytes":-2000000000})",
        R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":0})",
        R"({"schema":1,"imageJobsAtOnce":true,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
        R"({"schema":1,"imageJobsAtOnce":2,"imageJobsAtOnce":3,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
    };
    for (const auto& b : bad) EXPECT_EQ(ParallelRules::decode(b), serial) << b.value_or("(none)");
    // The smallest accepted values are valid themselves, so these bounds are inclusive.
    EXPECT_TRUE(ParallelRules::make(1, 0, 2'000'000'000).isValid());
}

TEST(ParallelRules, LanesAndWhatRunsAlone) {
    // Memory divided by the need per lane gives 4 (17.18 of 4 billion, rounded down), then the
    // configured maximum caps it at 3. With 3 billion bytes the division gives 0, which is raised
    // to 1 so that work can go on.
    EXPECT_EQ(ParallelRules::make(3, 0, 4'000'000'000).lanes(17'179'869'184), 3);
    EXPECT_EQ(ParallelRules::make(4, 0, 4'000'000'000).lanes(17'179'869'184), 4);
    EXPECT_EQ(ParallelRules::make(4, 0, 4'000'000'000).lanes(3'000'000'000), 1);
    // The threshold is inclusive: a PDF of 9,999 bytes may share, one of 10,000 runs alone. It
    // does not apply to images, so the gigabyte PNG shares. An unknown size or an id not in the
    // list is taken as the heavy case.
    const auto rules = ParallelRules::make(3, 10'000, 2'000'000'000);
    const Job video = job("clip.mov"), small = job("a.pdf", JobState::queued, 9'999),
              large = job("b.pdf", JobState::queued, 10'000), unknown = job("c.pdf", JobState::queued, std::nullopt),
              image = job("d.png", JobState::queued, 1'000'000'000);
    const std::vector<Job> jobs{video, small, large, unknown, image};
    EXPECT_TRUE(rules.runsAlone(WorkItem::job(video.id), jobs));
    EXPECT_FALSE(rules.runsAlone(WorkItem::job(small.id), jobs));
    EXPECT_TRUE(rules.runsAlone(WorkItem::job(large.id), jobs));
    EXPECT_TRUE(rules.runsAlone(WorkItem::alternativeOf(unknown.id, Alternative::keepEditing), jobs));
    EXPECT_FALSE(rules.runsAlone(WorkItem::job(image.id), jobs));
    EXPECT_TRUE(rules.runsAlone(WorkItem::job(Uuid::random()), jobs));
    EXPECT_TRUE(ParallelRules::serial().runsAlone(WorkItem::job(small.id), jobs));
}

TEST(QueueLanes, StepsWhileItemsRun) {
    const auto budget = ScratchBudget::standard();
    const auto rules = ParallelRules::make(3, 10'000, 2'000'000'000);
    const Job a = job("a.png", JobState::running), b = job("b.png", JobState::running), c = job("c.png"),
              video = job("v.mp4"), runningVideo = job("w.mp4", JobState::running);
    const auto start = [](const Job& j) { return Step::start(WorkItem::job(j.id)); };
    // Here held is the scratch space already in use, and running names the items that occupy
    // lanes.
    struct Case {
        std::vector<Job> jobs;
        std::vector<WorkItem> running;
        int64_t held;
        int lanes;
        Step expected;
    };
    const Case cases[] = {
        // Worked figures: 3 lanes, one running with 200 MB held starts; two running with 800 MB held waits.
        {{a, c}, {WorkItem::job(a.id)}, 200'000'000, 3, start(c)},
        {{a, b, c}, {WorkItem::job(a.id), WorkItem::job(b.id)}, 800'000'000, 3, Step::idle()},
        {{a, c}, {WorkItem::job(a.id)}, -5'000, 3, start(c)},
        {{a, c}, {WorkItem::job(a.id)}, 0, 1, Step::idle()},
        {{runningVideo, c}, {WorkItem::job(runningVideo.id)}, 0, 3, Step::idle()},
        {{a, video}, {WorkItem::job(a.id)}, 0, 3, Step::idle()},
        {{a}, {WorkItem::job(a.id)}, 0, 3, Step::idle()},
        {{c}, {WorkItem::job(Uuid::random())}, 0, 3, Step::idle()},
        // Nothing running: the single-item rule decides, and a video starts like anything else.
        {{video}, {}, 0, 3, start(video)},
    };
    // Among the idle cases, a single lane is already full, a video refuses company whether it is
    // running or next in line, and a running id with no matching job counts as running alone. A
    // negative held amount does not stop a start.
    for (const auto& k : cases)
        EXPECT_EQ(queuelanes::next(k.jobs, k.running, k.held, budget, rules, k.lanes), k.expected);
    // A single lane leaves no room for extra lanes, whatever the budget.
    EXPECT_EQ(queuelanes::extraLaneRoom(budget, 4), 1'200'000'000);
    EXPECT_EQ(queuelanes::extraLaneRoom(budget, 1), 0);
}

}  // namespace
}  // namespace zendry
