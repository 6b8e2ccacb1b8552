#pragma once

#include "core/jobs/Job.hpp"

#include <optional>
#include <vector>

namespace zendry::unsavedcopies {

// The one answer to "does this row offer a copy to save, and which": a finished job (ready or unchanged)
// not saved yet, with the copy the user picked or else the automatic choice. A HEIC copy nobody picked is
// what the row calls "Already small": it is offered in the preview only, so until the user picks it no
// Save, Save All, quit question, Clear Finished or idle test counts it. Everything that asks whether a
// copy waits to be saved asks this, so no two of them can disagree about one row.
std::optional<Candidate> unsavedCopy(const Job& job);
bool hasUnsavedCopy(const Job& job);
int countUnsaved(const std::vector<Job>& jobs);
int countWorkInFlight(const std::vector<Job>& jobs);
// Nothing in flight and nothing left to save.
bool isIdle(const std::vector<Job>& jobs);
// A finished job that Clear Finished may remove with its copies.
bool isClearable(const Job& job);

}  // namespace zendry::unsavedcopies
