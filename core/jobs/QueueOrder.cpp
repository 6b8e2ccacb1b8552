/*
 * Picks the next work in two full passes, so a queued alternative of the last job goes before the
 * first job's own run; ties follow list order, then allCases order.
 */
#include "core/jobs/QueueOrder.hpp"

namespace zendry::queueorder {

std::optional<WorkItem> next(const std::vector<Job>& jobs) {
    for (const Job& job : jobs) {
        for (Alternative a : alternative::allCases) {
            auto it = job.alternatives.find(a);
            if (it != job.alternatives.end() && it->second.isQueued()) return WorkItem::alternativeOf(job.id, a);
        }
    }
    for (const Job& job : jobs)
        if (job.state == JobState::queued) return WorkItem::job(job.id);
    return std::nullopt;
}

}  // namespace zendry::queueorder
