/*
 * These tests pin the status line of a batch of jobs in English and Spanish. While a job is queued
 * or running, the line tells the position, and a time estimate or a wait for room where one
 * applies; afterwards it sums up what was gained. Each status also carries a phase and a spoken
 * line, which differs from the shown one in some finished batches. The announcement at the end of
 * a batch is built from the spoken line. Small builders below make the jobs, so each row shows
 * only the counts and sizes that matter.
 */
#include "core/presentation/BatchStatus.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/presentation/WorkEstimate.hpp"
#include "tests/core/presentation/JobFixtures.hpp"

namespace zendry {
namespace {

using fixtures::job;
using fixtures::withCopy;
using fixtures::withoutCopy;
using Phase = BatchStatus::Phase;

constexpr Language en = Language::english;
constexpr Language es = Language::spanish;

// Sizes are in bytes. No run time is set, so such a job counts as finished but gives the time
// estimate no sample.
Job ready(int64_t original, int64_t result) { return withCopy("a.png", original, result, "", "result.png"); }

// The same finished job with a run time, which makes it a sample for the estimate.
Job measured(double seconds) {
    Job j = ready(100'000, 50'000);
    j.balancedSeconds = seconds;
    return j;
}

// Without an original size no response is set here. The response's own result size is 0, so the
// size of the saved copy has to come from savedBytes.
Job savedJob(std::optional<int64_t> original, std::optional<int64_t> savedBytes) {
    Job j = job("a.png", JobState::saved);
    if (original) j.response = WorkerResult::make(Outcome::ready, "", *original, 0, "result.png");
    j.savedBytes = savedBytes;
    return j;
}

// Still in the queued state; the flag alone tells it from an ordinary queued job.
Job waiting() {
    Job j = job("b.png", JobState::queued);
    j.waitingForSpace = true;
    return j;
}

// Repeats each job as often as its count says and keeps the order of the groups: {3, a}, {2, b}
// gives a, a, a, b, b.
std::vector<Job> list(std::initializer_list<std::pair<int, Job>> groups) {
    std::vector<Job> jobs;
    for (const auto& [count, j] : groups)
        for (int i = 0; i < count; ++i) jobs.push_back(j);
    return jobs;
}

TEST(BatchStatus, WhileWorkingTheLineTellsHowFarItHasCome) {
    const Job queued = job("q.png", JobState::queued);
    const Job running = job("r.png", JobState::running);
    struct Case {
        const char* name;
        std::vector<Job> jobs;
        Language language;
        std::string line;
    };
    // The range starts after the finished jobs and is as wide as the number running: 3 finished
    // and 2 running give 4–5. With none running it names the next file, so 4 finished give 5. For
    // the short estimate, one file is left at 10 s on average over one lane, which is under a
    // minute. A job waiting for room changes the line only when none is running.
    const Case cases[] = {
        {"two lanes", list({{3, ready(100'000, 50'000)}, {2, running}, {2, queued}}), en, "Compressing 4–5 of 7"},
        {"two lanes es", list({{3, ready(100'000, 50'000)}, {2, running}, {2, queued}}), es, "Comprimiendo 4–5 de 7"},
        // One measured run is not enough for a guess.
        {"one sample", list({{1, measured(100)}, {2, ready(100'000, 50'000)}, {2, running}, {2, queued}}), en,
         "Compressing 4–5 of 7"},
        // 150 s on average, four files left over two lanes: 300 s.
        {"time left", list({{1, measured(100)}, {1, measured(200)}, {1, ready(100'000, 50'000)}, {2, running}, {2, queued}}),
         en, "Compressing 4–5 of 7 · about 5 min left"},
        {"time left es", list({{1, measured(100)}, {1, measured(200)}, {1, ready(100'000, 50'000)}, {2, running}, {2, queued}}),
         es, "Comprimiendo 4–5 de 7 · faltan unos 5 min"},
        {"short time left", list({{2, measured(10)}, {1, running}}), en, "Compressing 3 of 3 · less than a minute left"},
        {"nothing running", list({{4, ready(100'000, 50'000)}, {3, queued}}), en, "Compressing 5 of 7"},
        // More lanes than files left: the range stops at the last file.
        {"lanes past the end", list({{1, ready(100'000, 50'000)}, {3, running}}), en, "Compressing 2–4 of 4"},
        {"one running alone", list({{1, running}}), en, "Compressing 1 of 1"},
        {"waiting for room", list({{3, ready(100'000, 50'000)}, {1, waiting()}, {3, queued}}), en,
         "3 of 7 done · waiting for room: save finished copies to continue"},
        {"waiting for room es", list({{3, ready(100'000, 50'000)}, {1, waiting()}, {3, queued}}), es,
         "3 de 7 listos · esperando espacio: guarda las copias terminadas para continuar"},
        // Never while a job runs.
        {"waiting but running", list({{3, ready(100'000, 50'000)}, {1, waiting()}, {1, running}, {2, queued}}), en,
         "Compressing 4 of 7"},
    };
    for (const Case& c : cases) {
        const BatchStatus status = BatchStatus::of(c.jobs, c.language);
        EXPECT_EQ(status.line, c.line) << c.name;
        // While work goes on, the spoken line is the same as the shown one, so a single expected
        // text serves both.
        EXPECT_EQ(status.spokenLine, c.line) << c.name;
        // This only shows that the phase carries the shared progress figure. The check after the
        // loop pins an actual value.
        EXPECT_EQ(status.phase, Phase::compressing(batchprogress::fraction(c.jobs))) << c.name;
    }
    // One job finished and one not started give one half.
    const auto jobs = list({{1, ready(100'000, 50'000)}, {1, queued}});
    EXPECT_DOUBLE_EQ(BatchStatus::of(jobs, en).phase->fraction, 0.5);
}

TEST(BatchStatus, OnceFinishedTheLineTellsWhatTheBatchAchieved) {
    const Job failed = job("f.png", JobState::failed);
    // Ends without a copy, like the failed job, but is worded differently when the whole batch is
    // of this kind.
    const Job small = withoutCopy("s.png", 9'000, "");
    struct Case {
        const char* name;
        std::vector<Job> jobs;
        Language language;
        Phase phase;
        std::string line;
        std::string spoken;
    };
    // The two ready copies save 800,000 and 600,000 bytes of 4,000,000, which is 1.4 MB or 35%.
    // The 500,000 bytes gained by the saved job are left out, because the amount speaks only of
    // copies still to be saved.
    const std::string readyLine = "2 copies ready to save · 1.4 MB lighter (−35%) · 1 saved · 1 left as it is";
    const std::vector<Job> mixed = {ready(2'000'000, 1'200'000), ready(2'000'000, 1'400'000),
                                    savedJob(1'000'000, 500'000), failed};
    // One unsaved copy is enough for the ready phase; without any, the batch is done. When one
    // copy grows by 100 bytes and the other shrinks by 100, the total is zero and the amount is
    // left out. Three saved copies at 1.4 MB each give 4.2 MB, without a percentage and without a
    // word on the failed job. Small files alone get the friendly line and a plainer spoken one,
    // but next to a failed job they count as left as they are. Spanish uses a decimal comma and a
    // no-break space before the percent sign.
    const Case cases[] = {
        {"ready, saved and left", mixed, en, Phase::readyToSave(), readyLine, readyLine},
        {"ready, saved and left es", mixed, es, Phase::readyToSave(),
         "2 copias listas para guardar · 1,4 MB menos (−35\u00A0%) · 1 guardada · 1 quedó como está",
         "2 copias listas para guardar · 1,4 MB menos (−35\u00A0%) · 1 guardada · 1 quedó como está"},
        {"one ready", {ready(1'000'000, 600'000)}, en, Phase::readyToSave(), "1 copy ready to save · 400 KB lighter (−40%)",
         "1 copy ready to save · 400 KB lighter (−40%)"},
        // 300 bytes of 200,000 are below the worth-saving amount: no percent.
        {"small total saving", {ready(100'000, 99'850), ready(100'000, 99'850)}, en, Phase::readyToSave(),
         "2 copies ready to save · 300 bytes lighter", "2 copies ready to save · 300 bytes lighter"},
        {"no smaller in total", {ready(100'000, 100'100), ready(100'000, 99'900)}, en, Phase::readyToSave(),
         "2 copies ready to save", "2 copies ready to save"},
        {"many saved", {savedJob(2'000'000, 600'000), savedJob(2'000'000, 600'000), savedJob(2'000'000, 600'000), failed},
         en, Phase::done(), "Saved 3 copies · 4.2 MB lighter", "Saved 3 copies · 4.2 MB lighter"},
        {"one saved es", {savedJob(2'000'000, 600'000)}, es, Phase::done(), "Guardaste 1 copia · 1,4 MB menos",
         "Guardaste 1 copia · 1,4 MB menos"},
        // Originals of unknown size add nothing; a missing saved size counts as the original's.
        {"saved without sizes", {savedJob(std::nullopt, 600'000), savedJob(2'000'000, std::nullopt)}, en, Phase::done(),
         "Saved 2 copies", "Saved 2 copies"},
        {"one failed", {failed}, en, Phase::done(), "No lighter copy this time · 1 left as it is",
         "No lighter copy this time · 1 left as it is"},
        {"failed and small", {failed, small}, en, Phase::done(), "No lighter copies this time · 2 left as they are",
         "No lighter copies this time · 2 left as they are"},
        {"failed and small es", {failed, small}, es, Phase::done(), "Esta vez no hay copias más livianas · 2 quedaron como están",
         "Esta vez no hay copias más livianas · 2 quedaron como están"},
        {"one small", {small}, en, Phase::done(), "This file is already traveling light. Nothing worth trimming.",
         "Nothing lighter to save for this file"},
        {"one small es", {small}, es, Phase::done(), "Este archivo ya viaja liviano. No vale la pena comprimirlo más.",
         "No hay una copia más liviana para guardar de este archivo"},
        {"several small", {small, small}, en, Phase::done(), "Already traveling light. Nothing worth trimming.",
         "Nothing lighter to save for these files"},
        {"several small es", {small, small}, es, Phase::done(), "Ya viajan livianos. No vale la pena comprimirlos más.",
         "No hay una copia más liviana para guardar de estos archivos"},
    };
    // Compares phase, line and spoken text together, so a right line under the wrong phase still
    // fails.
    for (const Case& c : cases)
        EXPECT_EQ(BatchStatus::of(c.jobs, c.language), (BatchStatus{c.phase, c.line, c.spoken})) << c.name;
    // An empty list gives the default status, not a finished batch with zero copies.
    EXPECT_EQ(BatchStatus::of(std::vector<Job>{}, en), BatchStatus{});
}

TEST(BatchStatus, AnnouncementOnlyWhenABatchHasJustEnded) {
    // 1.4 MB of 4 MB again gives 35%, now with nothing saved or left to add to the line.
    const std::vector<Job> finished = {ready(2'000'000, 1'200'000), ready(2'000'000, 1'400'000)};
    EXPECT_EQ(BatchStatus::announcement(true, finished, en),
              "Zendry finished. 2 copies ready to save · 1.4 MB lighter (−35%)");
    // The text after the greeting is the spoken line, not the friendlier one shown on screen.
    EXPECT_EQ(BatchStatus::announcement(true, std::vector<Job>{withoutCopy("s.png", 9'000, "")}, es),
              "Zendry terminó. No hay una copia más liviana para guardar de este archivo");
    // The same finished jobs stay silent when the first argument is false, so the job list alone
    // does not trigger an announcement.
    EXPECT_EQ(BatchStatus::announcement(false, finished, en), std::nullopt);
    EXPECT_EQ(BatchStatus::announcement(true, std::vector<Job>{}, en), std::nullopt);
    // One unfinished job silences the announcement, first as queued and then, with only its state
    // changed, as running.
    std::vector<Job> working = finished;
    working.push_back(job("q.png", JobState::queued));
    EXPECT_EQ(BatchStatus::announcement(true, working, en), std::nullopt);
    working.back().state = JobState::running;
    EXPECT_EQ(BatchStatus::announcement(true, working, en), std::nullopt);
}

}  // namespace
}  // namespace zendry
