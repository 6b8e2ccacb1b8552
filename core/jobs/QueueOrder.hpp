#pragma once

#include "core/jobs/Job.hpp"

#include <optional>
#include <vector>

namespace zendry::queueorder {

// The next work item to start: every queued alternative of any job before any queued job.
std::optional<WorkItem> next(const std::vector<Job>& jobs);

}  // namespace zendry::queueorder
