/*
 * Pins down the rules of the job model with values built in memory: how a name becomes a kind,
 * which alternatives a job offers, and which work comes next. The pieces stack up: a folder and a
 * ready result make a Candidate, a candidate completes an alternative, and a job's state together
 * with its alternatives decides the preview, the in-flight check and the queue order. The tests
 * create no files, so the paths serve for comparison.
 */
#include "core/jobs/Job.hpp"
#include "core/jobs/QueueOrder.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

// The default sizes, 1000 down to 500, describe a clear saving, so a test that cares about the
// ratio or the PNG route has to pass its own values.
WorkerResult readyResult(const std::string& artifact, int64_t original = 1000, int64_t result = 500,
                         std::optional<PNGRoute> route = std::nullopt) {
    WorkerResult r = WorkerResult::make(Outcome::ready, "ok", original, result, artifact, route);
    return r;
}

// Dereferences the optional unchecked. That holds because readyResult supplies the ready outcome
// and an artifact name, and the folder is given, which are the conditions the Candidate test below
// checks.
Candidate candidate(const std::string& folder, const std::string& artifact) {
    return *Candidate::make(std::filesystem::path(folder), readyResult(artifact));
}

TEST(SourceKind, ComesFromTheNameOrTheCopysName) {
    struct Case {
        const char* source;
        std::optional<std::string> artifact;
        SourceKind kind;
    };
    // TIFF and GIF sources count as PNG images, and the extension's case does not matter. ".png"
    // is a bare dot name without an extension, so it is other. When an artifact is given its name
    // wins: clip.mov with result.png is a PNG image, not a video.
    const Case cases[] = {
        {"Photo.JPG", std::nullopt, SourceKind::image(ImageFormat::jpeg)},
        {"scan.tiff", std::nullopt, SourceKind::image(ImageFormat::png)},
        {"anim.GIF", std::nullopt, SourceKind::image(ImageFormat::png)},
        {"clip.MOV", std::nullopt, SourceKind::video()},
        {"doc.pdf", std::nullopt, SourceKind::pdf()},
        {"pic.heif", std::nullopt, SourceKind::image(ImageFormat::heic)},
        {"README", std::nullopt, SourceKind::other()},
        {".png", std::nullopt, SourceKind::other()},
        {"clip.mov", std::string("result.png"), SourceKind::image(ImageFormat::png)},
    };
    for (const auto& c : cases) EXPECT_EQ(SourceKind::of(c.source, c.artifact), c.kind) << c.source;
}

TEST(Alternative, OfferedFollowsKindRouteRatioAndState) {
    using A = std::vector<Alternative>;
    const auto png = SourceKind::image(ImageFormat::png);
    // The ratio limit sits at three quarters: 750 of 1000 bytes offers nothing, while 751 adds
    // WebP. A missing route behaves like the lossless one here.
    EXPECT_EQ(alternative::offered(png, PNGRoute::lossless, 1000, 750, JobState::ready, false), A{});
    EXPECT_EQ(alternative::offered(png, PNGRoute::lossless, 1000, 751, JobState::ready, false), A{Alternative::webp});
    EXPECT_EQ(alternative::offered(png, std::nullopt, 1000, 751, JobState::ready, false), A{Alternative::webp});
    // The lossy routes offer WebP even when the copy shrank to 10 of 1000 bytes, so the ratio rule
    // does not hold them back.
    EXPECT_EQ(alternative::offered(png, PNGRoute::palette, 1000, 10, JobState::ready, false), A{Alternative::webp});
    EXPECT_EQ(alternative::offered(png, PNGRoute::posterized, 1000, 10, JobState::ready, false), A{Alternative::webp});
    // An unchanged PNG has no smaller copy to compare, so its result size of 0 must not be read as
    // a perfect saving.
    EXPECT_EQ(alternative::offered(png, std::nullopt, 1000, 0, JobState::unchanged, false), A{Alternative::webp});
    for (JobState s : {JobState::queued, JobState::running, JobState::skipped, JobState::failed, JobState::cancelled,
                       JobState::saved})
        EXPECT_EQ(alternative::offered(png, std::nullopt, 0, 0, s, false), A{});
    const auto heic = SourceKind::image(ImageFormat::heic);
    EXPECT_EQ(alternative::offered(heic, std::nullopt, 0, 0, JobState::ready, false), A{Alternative::jpeg});
    EXPECT_EQ(alternative::offered(heic, std::nullopt, 0, 0, JobState::unchanged, false), A{Alternative::jpeg});
    // Keeping editing data needs both the final flag and a ready state. Dropping the flag, or
    // being merely unchanged, leaves a PDF with no alternative.
    EXPECT_EQ(alternative::offered(SourceKind::pdf(), std::nullopt, 0, 0, JobState::ready, true),
              A{Alternative::keepEditing});
    EXPECT_EQ(alternative::offered(SourceKind::pdf(), std::nullopt, 0, 0, JobState::ready, false), A{});
    EXPECT_EQ(alternative::offered(SourceKind::pdf(), std::nullopt, 0, 0, JobState::unchanged, true), A{});
    EXPECT_EQ(alternative::offered(SourceKind::image(ImageFormat::jpeg), std::nullopt, 0, 0, JobState::ready, false), A{});
}

TEST(Candidate, NeedsAReadyResultWithAnArtifact) {
    const std::filesystem::path dir = "/tmp/x";
    // Each refusal removes one condition: here the outcome is wrong although an artifact is named,
    // then the artifact, the folder and the whole result go missing in turn.
    EXPECT_FALSE(Candidate::make(dir, WorkerResult::make(Outcome::unchanged, "m", 1, 1, std::string("result.png"),
                                                   std::nullopt, std::nullopt)));
    EXPECT_FALSE(Candidate::make(dir, WorkerResult::make(Outcome::ready, "m", 1, 1, std::nullopt, std::nullopt, std::nullopt)));
    EXPECT_FALSE(Candidate::make(std::nullopt, readyResult("result.png")));
    EXPECT_FALSE(Candidate::make(dir, std::nullopt));
    auto c = Candidate::make(dir, readyResult("result.pdf"));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->isPDF());
    // A PDF is previewed through two images in the scratch folder, whatever the source path is. An
    // image is compared directly, the source file against the artifact.
    EXPECT_EQ(c->previewSources("/src/a.pdf").first, dir / "before.png");
    EXPECT_EQ(c->previewSources("/src/a.pdf").second, dir / "after.png");
    auto p = Candidate::make(dir, readyResult("result.png"));
    EXPECT_EQ(p->previewSources("/src/a.png").first, std::filesystem::path("/src/a.png"));
    EXPECT_EQ(p->previewSources("/src/a.png").second, dir / "result.png");
    // A HEIC artifact still makes a candidate, but not a checked one. The next test shows the
    // automatic choice passing over such a copy.
    EXPECT_FALSE(Candidate::make(dir, readyResult("result.heic"))->isChecked());
}

TEST(Job, AutomaticChoiceSkipsHEICCopies) {
    Job job(Uuid::random(), "/p/img.heic");
    job.state = JobState::ready;
    job.scratch = "/s/job";
    job.response = readyResult("result.heic");
    // With just a HEIC copy there is no automatic candidate, yet the job can still be previewed.
    // The two questions must stay separate.
    EXPECT_FALSE(job.automaticCandidate());
    EXPECT_TRUE(job.canPreview());
    // A finished JPEG alternative gives the automatic choice something to pick, and it brings its
    // own scratch folder.
    job.alternatives[Alternative::jpeg] = AlternativeState::done(candidate("/s/job.jpeg", "result.jpg"));
    ASSERT_TRUE(job.automaticCandidate());
    EXPECT_EQ(job.automaticCandidate()->scratch, std::filesystem::path("/s/job.jpeg"));
    // The job's own folder comes first, then those of its alternatives. Both belong to the job,
    // whichever candidate is chosen.
    EXPECT_EQ(job.ownedScratch(), (std::vector<std::filesystem::path>{"/s/job", "/s/job.jpeg"}));
    // An explicit slot reaches the HEIC copy; a failed alternative falls back to the automatic choice.
    job.chosen = PreviewSlot::result();
    EXPECT_EQ(job.chosenCandidate()->scratch, std::filesystem::path("/s/job"));
    job.chosen = PreviewSlot::of(Alternative::webp);
    job.alternatives[Alternative::webp] = AlternativeState::failed("No.");
    EXPECT_EQ(job.chosenCandidate()->scratch, std::filesystem::path("/s/job.jpeg"));
}

TEST(Job, WorkInFlight) {
    Job job(Uuid::random(), "/p/a.png");
    // A newly built job counts as work in flight before anything has started it.
    EXPECT_TRUE(job.hasWorkInFlight());
    job.state = JobState::saved;
    EXPECT_FALSE(job.hasWorkInFlight());
    // An alternative can be running after the job itself was saved, so the job's state alone
    // cannot answer the question. A done alternative no longer counts.
    job.alternatives[Alternative::webp] = AlternativeState::running();
    EXPECT_TRUE(job.hasWorkInFlight());
    job.alternatives[Alternative::webp] = AlternativeState::done(candidate("/s/a.webp", "result.webp"));
    EXPECT_FALSE(job.hasWorkInFlight());
}

TEST(WorkItem, TargetsAndEditingData) {
    const auto id = Uuid::random();
    // A plain job item asks for neither a target format nor editing data. The empty optionals mean
    // "not requested", which differs from an explicit false.
    EXPECT_EQ(WorkItem::job(id).target(), std::nullopt);
    EXPECT_EQ(WorkItem::job(id).preserveEditingData(), std::nullopt);
    EXPECT_EQ(WorkItem::alternativeOf(id, Alternative::webp).target(), ImageFormat::webp);
    EXPECT_EQ(WorkItem::alternativeOf(id, Alternative::webp).preserveEditingData(), std::nullopt);
    EXPECT_EQ(WorkItem::alternativeOf(id, Alternative::keepEditing).preserveEditingData(), std::optional<bool>(true));
    EXPECT_EQ(WorkItem::alternativeOf(id, Alternative::keepEditing).target(), std::nullopt);
}

TEST(QueueProgress, CountsDoneStates) {
    // An empty queue must give a fraction of 0.0 instead of dividing zero by zero, and it stays
    // hidden.
    const std::vector<JobState> none;
    const auto empty = QueueProgress::of(none);
    EXPECT_EQ(empty.label(), "0 of 0");
    EXPECT_EQ(empty.fraction(), 0.0);
    EXPECT_FALSE(empty.isVisible());
    // Ready and failed both count as done, queued and running do not: 2 of 4, or 0.5, which a
    // double holds exactly and so can be compared with EXPECT_EQ.
    const std::vector<JobState> states{JobState::ready, JobState::queued, JobState::running, JobState::failed};
    const auto p = QueueProgress::of(states);
    EXPECT_EQ(p.label(), "2 of 4");
    EXPECT_EQ(p.fraction(), 0.5);
    EXPECT_TRUE(p.isVisible());
}

TEST(QueueOrder, AlternativesOfAnyJobComeBeforeQueuedJobs) {
    // Each job gets a random id, so an expected WorkItem identifies one particular job even though
    // the paths are all the same.
    auto make = [](JobState s) {
        Job j(Uuid::random(), "/p/a.png");
        j.state = s;
        return j;
    };
    EXPECT_EQ(queueorder::next({}), std::nullopt);

    Job b = make(JobState::queued);
    b.waitingForSpace = true;
    Job a = make(JobState::ready);
    a.alternatives[Alternative::jpeg] = AlternativeState::queued();
    // The queued job stands first in the list, yet the alternative of the later job wins.
    EXPECT_EQ(queueorder::next({b, a}), WorkItem::alternativeOf(a.id, Alternative::jpeg));

    // Alternatives of a cancelled job are still served. The running WebP is passed over, and JPEG
    // comes before keepEditing although it was added last, so insertion order has no say.
    Job c = make(JobState::cancelled);
    c.alternatives[Alternative::webp] = AlternativeState::running();
    c.alternatives[Alternative::keepEditing] = AlternativeState::queued();
    c.alternatives[Alternative::jpeg] = AlternativeState::queued();
    EXPECT_EQ(queueorder::next({c}), WorkItem::alternativeOf(c.id, Alternative::jpeg));

    Job f = make(JobState::ready);
    // A failed alternative is not picked up again by itself; it has to be queued anew.
    f.alternatives[Alternative::webp] = AlternativeState::failed("x");
    EXPECT_EQ(queueorder::next({f}), std::nullopt);

    Job r = make(JobState::running), d = make(JobState::ready), q = make(JobState::queued);
    EXPECT_EQ(queueorder::next({r, d, q}), WorkItem::job(q.id));
    EXPECT_EQ(queueorder::next({b}), WorkItem::job(b.id));  // waiting for space is the budget's business
}

}  // namespace
}  // namespace zendry
