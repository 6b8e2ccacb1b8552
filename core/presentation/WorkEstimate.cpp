/*
 * Turns a file's measured size into expected seconds and uses them to weigh jobs in a batch's
 * progress. A job counts with its stored estimate or, without one, a fallback chosen by its source
 * name; the batch fraction sums weight times done share. Progress and results are accepted only
 * while a job is running, so a report that arrives after the result changes nothing.
 */
#include "core/presentation/WorkEstimate.hpp"

#include <algorithm>
#include <cmath>

#include "core/files/PathName.hpp"

namespace zendry {

namespace {

// A value held to lo...hi; not a number counts as lo.
double held(double value, double lo, double hi) { return std::isnan(value) ? lo : std::clamp(value, lo, hi); }

constexpr double fullHDPixels = 1920.0 * 1080.0;
constexpr double longestSeconds = 120.0;

}  // namespace

double WorkEstimate::seconds(const Size& size) {
    switch (size.kind) {
        case Size::Kind::image: {
            const double megapixels = static_cast<double>(std::max<int64_t>(size.pixels, 0)) / 1'000'000.0;
            return std::min(imageFixedSeconds + imageSecondsPerMegapixel * megapixels, longestSeconds);
        }
        // At least one page is counted, and the cap is reached at 78 pages.
        case Size::Kind::pdf:
            return std::min(3.0 + 1.5 * static_cast<double>(std::max<int64_t>(size.pages, 1)), longestSeconds);
        case Size::Kind::video: {
            const double pixels = static_cast<double>(std::max<int64_t>(size.width, 1)) *
                                  static_cast<double>(std::max<int64_t>(size.height, 1));
            const double frames = pixels / fullHDPixels;
            const double rate = held(size.fps, 1.0, 30.0);
            // The frame-rate part stops growing at one full HD frame, while the 0.15 part keeps
            // scaling with pixels. At 1920 x 1080 and 30 fps the load is 1.15, so 60 s of video
            // gives 2 + 1.15 * 0.5 * 60 = 36.5.
            const double load = std::max(0.15 * frames + std::min(frames, 1.0) * rate / 30.0, 0.1);
            const double duration = std::isnan(size.seconds) ? 0.0 : std::max(size.seconds, 0.0);
            return 2.0 + load * 0.5 * duration;
        }
    }
    return imageFixedSeconds;
}

double WorkEstimate::fallback(const std::string& sourceName) {
    // These match what seconds() gives for 8 pages, for 30 s of full HD at 30 fps and for 3
    // megapixels.
    switch (SourceKind::of(sourceName).kind) {
        case SourceKind::Kind::pdf: return 15.0;
        case SourceKind::Kind::video: return 19.25;
        default: return 11.5;
    }
}

namespace jobprogress {

double weight(const Job& job) {
    if (job.expectedSeconds) return *job.expectedSeconds;
    return WorkEstimate::fallback(lastPathComponent(job.source.string()));
}

double doneShare(const Job& job) {
    switch (job.state) {
        case JobState::queued: return 0.0;
        case JobState::running: return job.progress ? held(*job.progress, 0.0, 1.0) : 0.0;
        // Failed and skipped jobs count as whole too, so they don't hold the batch below 1.
        default: return 1.0;
    }
}

bool receive(Job& job, const WorkerResult& result) {
    if (job.state != JobState::running) return false;
    job.response = result;
    job.detail = result.message;
    switch (result.outcome) {
        case Outcome::ready: job.state = JobState::ready; break;
        case Outcome::unchanged: job.state = JobState::unchanged; break;
        case Outcome::skipped: job.state = JobState::skipped; break;
        case Outcome::failed: job.state = JobState::failed; break;
    }
    return true;
}

void advance(Job& job, double progress) {
    if (!std::isfinite(progress) || job.state != JobState::running) return;
    const double value = std::clamp(progress, 0.0, 1.0);
    // A stored value that is not a number is replaced by any real one.
    if (!job.progress || !(*job.progress >= value)) job.progress = value;
}

}  // namespace jobprogress

namespace batchprogress {

double fraction(std::span<const Job> jobs) {
    double total = 0;
    double done = 0;
    for (const Job& job : jobs) {
        const double w = jobprogress::weight(job);
        total += w;
        done += w * jobprogress::doneShare(job);
    }
    // The negated test also catches a total that is not a number. Weights 10 (finished) and 30
    // (half way) give 25 / 40 = 0.625.
    if (jobs.empty() || !(total > 0)) return 0.0;
    return std::min(done / total, 1.0);
}

}  // namespace batchprogress

}  // namespace zendry
