/*
 * Builds the counts and the idle and clearable tests on two questions about a job: what
 * unsavedCopy returns and whether hasWorkInFlight holds.
 */
#include "core/presentation/UnsavedCopies.hpp"

#include <algorithm>

namespace zendry::unsavedcopies {

std::optional<Candidate> unsavedCopy(const Job& job) {
    // Being finished is not enough for a copy to count: the job may still have no chosen
    // candidate.
    if (job.saved || (job.state != JobState::ready && job.state != JobState::unchanged)) return std::nullopt;
    return job.chosenCandidate();
}

bool hasUnsavedCopy(const Job& job) { return unsavedCopy(job).has_value(); }

int countUnsaved(const std::vector<Job>& jobs) {
    return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), hasUnsavedCopy));
}

int countWorkInFlight(const std::vector<Job>& jobs) {
    return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.hasWorkInFlight(); }));
}

bool isIdle(const std::vector<Job>& jobs) { return countWorkInFlight(jobs) == 0 && countUnsaved(jobs) == 0; }

bool isClearable(const Job& job) { return !job.hasWorkInFlight() && !hasUnsavedCopy(job); }

}  // namespace zendry::unsavedcopies
