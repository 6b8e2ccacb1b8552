#pragma once

#include "core/jobs/Job.hpp"

#include <optional>
#include <vector>

namespace zendry::unsavedcopies {

// The one answer to "does this job hold a copy the user can still save, and which": the copy the user
// picked or the automatic choice, else the job's own copy (an unchecked HEIC copy included), else the
// first finished alternative; none once a copy of the job has been saved. Quit protection, the idle test,
// Clear Finished and Save All all ask this, so a copy that Save All would skip is never counted as
// protected and then discarded.
std::optional<Candidate> unsavedCopy(const Job& job);
bool hasUnsavedCopy(const Job& job);
int countUnsaved(const std::vector<Job>& jobs);
int countWorkInFlight(const std::vector<Job>& jobs);
// Nothing in flight and nothing left to save.
bool isIdle(const std::vector<Job>& jobs);
// A finished job that Clear Finished may remove with its copies.
bool isClearable(const Job& job);

}  // namespace zendry::unsavedcopies
