#pragma once

#include "core/jobs/Job.hpp"
#include "core/scratch/ScratchBudget.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zendry {

// The content of parallel-rules.json: how many items run side by side and what must run alone.
struct ParallelRules {
    int64_t schema = 1;
    int64_t imageJobsAtOnce = 1;
    int64_t exclusivePDFBytes = 0;
    uint64_t memoryPerLaneBytes = 4'000'000'000;

    static constexpr const char* fileName = "parallel-rules.json";

    static ParallelRules make(int64_t imageJobsAtOnce, int64_t exclusivePDFBytes, uint64_t memoryPerLaneBytes) {
        return {1, imageJobsAtOnce, exclusivePDFBytes, memoryPerLaneBytes};
    }
    static ParallelRules serial() { return {1, 1, 0, 4'000'000'000}; }
    // Never fails: missing, malformed or invalid rules give the serial rules.
    static ParallelRules decode(const std::optional<std::string>& data);

    bool isValid() const;
    int lanes(uint64_t physicalMemory) const;
    // A video, or a PDF of unknown size or at least exclusivePDFBytes; an item without its job runs alone too.
    bool runsAlone(const WorkItem& item, const std::vector<Job>& jobs) const;

    bool operator==(const ParallelRules&) const = default;
};

namespace queuelanes {
ScratchBudget::Step next(const std::vector<Job>& jobs, const std::vector<WorkItem>& running, int64_t held,
                         const ScratchBudget& budget, const ParallelRules& rules, int lanes);
int64_t extraLaneRoom(const ScratchBudget& budget, int lanes);
}  // namespace queuelanes

}  // namespace zendry
