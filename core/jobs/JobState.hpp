#pragma once

#include <array>

namespace zendry {

// Where a job stands.
enum class JobState { queued, running, ready, unchanged, skipped, cancelled, failed, saved };

namespace jobstate {
inline constexpr std::array<JobState, 8> allCases{JobState::queued,    JobState::running, JobState::ready,
                                                  JobState::unchanged, JobState::skipped, JobState::cancelled,
                                                  JobState::failed,    JobState::saved};
// Every state but queued and running counts as done.
constexpr bool isDone(JobState s) { return s != JobState::queued && s != JobState::running; }
// The worker ended its run with a result: a smaller copy, or the original found already small.
constexpr bool isReadyOrUnchanged(JobState s) { return s == JobState::ready || s == JobState::unchanged; }
}  // namespace jobstate

}  // namespace zendry
