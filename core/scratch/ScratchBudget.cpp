/*
 * Decides whether the next work item may start, given the scratch bytes already held and a limit
 * the environment can lower. An item without room is either left waiting, if it is a job, or
 * reported as not made, if it is an alternative. Such an alternative is later recognised by its
 * failure sentence and can be queued again.
 */
#include "core/scratch/ScratchBudget.hpp"

#include "core/jobs/QueueOrder.hpp"
#include "core/sentences/ErrorFallback.hpp"

#include <charconv>

namespace zendry {

ScratchBudget ScratchBudget::fromEnvironment(const std::map<std::string, std::string>& environment) {
    auto it = environment.find(environmentKey);
    if (it == environment.end() || it->second.empty()) return standard();
    std::string_view text = it->second;
    // from_chars takes a "-" but not a "+"; a "+" must still be followed by a digit.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return standard();
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow sets the error code, and trailing characters, as in "12abc", leave the end short of
    // the text.
    if (ec != std::errc() || end != text.data() + text.size()) return standard();
    if (value >= 1 && value <= 1'499'999'999) return ScratchBudget(value);
    return standard();
}

bool ScratchBudget::fits(int64_t bytes, int64_t held) const {
    if (held < 1) return true;
    return held + bytes <= limit;
}

ScratchBudget::Step ScratchBudget::next(const std::vector<Job>& jobs, int64_t held) const {
    auto item = queueorder::next(jobs);
    if (!item) return Step::idle();
    // With nothing held an item starts whatever the limit, so a low limit can't block the queue
    // for good. At the standard limit the reserve is 600,000,000, so items start while at most
    // 900,000,000 bytes are held.
    if (held < 1 || held + reserve() <= limit) return Step::start(*item);
    if (item->isJob()) return Step::waitForSpace(item->jobID);
    return Step::notMade(item->jobID, *item->alternative);
}

namespace scratchbudget {

bool isRetryable(const AlternativeState& state) {
    auto sentence = state.failureSentence();
    return sentence && (*sentence == ScratchBudget::notMadeYet || *sentence == errorfallback::transient());
}

bool mayRequest(const std::optional<AlternativeState>& state) { return !state || isRetryable(*state); }

void awaitAlternatives(Job& job) {
    for (auto& [a, state] : job.alternatives)
        if (state.failureSentence() == std::optional<std::string>(ScratchBudget::notMadeYet))
            state = AlternativeState::queued();
}

}  // namespace scratchbudget
}  // namespace zendry
