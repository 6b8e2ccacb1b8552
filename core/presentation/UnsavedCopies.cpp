#include "core/presentation/UnsavedCopies.hpp"

#include <algorithm>

namespace zendry::unsavedcopies {

std::optional<Candidate> unsavedCopy(const Job& job) {
    if (job.saved || job.state == JobState::saved) return std::nullopt;
    if (auto c = job.chosenCandidate()) return c;
    if (auto p = job.published()) return p;
    for (Alternative a : alternative::allCases) {
        auto it = job.alternatives.find(a);
        if (it == job.alternatives.end()) continue;
        if (auto c = it->second.candidate()) return c;
    }
    return std::nullopt;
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
