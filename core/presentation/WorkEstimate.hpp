#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/jobs/Job.hpp"
#include "core/jobs/WorkerResult.hpp"

namespace zendry {

// How long a new file is expected to take, from what the application measures of it.
struct WorkEstimate {
    struct Size {
        enum class Kind { image, pdf, video };
        Kind kind = Kind::image;
        int64_t pixels = 0;  // image
        int64_t pages = 0;   // pdf
        double seconds = 0;  // video: duration
        int64_t width = 0;   // video
        int64_t height = 0;  // video
        double fps = 0;      // video

        static Size image(int64_t pixels) { return {Kind::image, pixels, 0, 0, 0, 0, 0}; }
        static Size pdf(int64_t pages) { return {Kind::pdf, 0, pages, 0, 0, 0, 0}; }
        static Size video(double seconds, int64_t width, int64_t height, double fps) {
            return {Kind::video, 0, 0, seconds, width, height, fps};
        }
        bool operator==(const Size&) const = default;
    };

    static constexpr double imageFixedSeconds = 1.0;
    static constexpr double imageSecondsPerMegapixel = 3.5;

    static double seconds(const Size& size);
    // The estimate of a job that has none yet, by the kind its name gives.
    static double fallback(const std::string& sourceName);
};

namespace jobprogress {
// The job's share of the whole list: its expected seconds, else the fallback of its name.
double weight(const Job& job);
// 0 while queued, the progress (0...1) while running, 1 once finished.
double doneShare(const Job& job);
// Takes a worker's result into a running job: its response, its message as the detail and the state of
// its outcome. Any other job is left as it is and false comes back.
bool receive(Job& job, const WorkerResult& result);
// Raises a running job's progress to the value (held to 0...1); never lowers it. Values that are not
// finite, and jobs that are not running, are ignored.
void advance(Job& job, double progress);
}  // namespace jobprogress

namespace batchprogress {
// How far the whole list has come, each job weighed by its expected time: 0...1.
double fraction(std::span<const Job> jobs);
}  // namespace batchprogress

}  // namespace zendry
