#pragma once

#include "core/jobs/Job.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zendry {

// How many bytes the application's scratch root may hold, and the scheduler's step when nothing runs.
struct ScratchBudget {
    int64_t limit = 1'500'000'000;

    static constexpr const char* environmentKey = "ZENDRY_SCRATCH_LIMIT_BYTES";
    static constexpr const char* notMadeYet =
        "Not made yet: no room until finished copies are saved. Click to try again.";
    static constexpr const char* waitingRow = "Waiting for room: save finished copies to continue";
    static constexpr const char* advice = "save finished copies to continue";

    explicit ScratchBudget(int64_t limit = 1'500'000'000) : limit(limit < 1 ? 1 : limit) {}
    static ScratchBudget standard() { return ScratchBudget(1'500'000'000); }
    // The environment can only lower the limit, and only a whole decimal number counts.
    static ScratchBudget fromEnvironment(const std::map<std::string, std::string>& environment);

    // The room one running work item is expected to need.
    int64_t reserve() const { return 2 * (limit / 5); }
    bool fits(int64_t bytes, int64_t held) const;

    struct Step {
        enum class Kind { start, waitForSpace, notMade, idle };
        Kind kind = Kind::idle;
        std::optional<WorkItem> item;  // start; for waitForSpace and notMade the item that was held back

        static Step start(WorkItem w) { return {Kind::start, w}; }
        static Step waitForSpace(Uuid job) { return {Kind::waitForSpace, WorkItem::job(job)}; }
        static Step notMade(Uuid job, Alternative a) { return {Kind::notMade, WorkItem::alternativeOf(job, a)}; }
        static Step idle() { return {Kind::idle, std::nullopt}; }
        bool operator==(const Step&) const = default;
    };

    // The step when nothing runs.
    Step next(const std::vector<Job>& jobs, int64_t held) const;

    bool operator==(const ScratchBudget&) const = default;
};

namespace scratchbudget {
// A failed alternative whose sentence says it may simply be tried again.
bool isRetryable(const AlternativeState& state);
// Never asked for, or retryable.
bool mayRequest(const std::optional<AlternativeState>& state);
// Puts back to queued every alternative that failed for lack of room.
void awaitAlternatives(Job& job);
}  // namespace scratchbudget

}  // namespace zendry
