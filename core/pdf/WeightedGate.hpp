#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zendry {

// Admits jobs while both their number and the sum of their weights stay within limits. An empty gate
// admits any weight, so a job heavier than the budget runs alone. Waiters are not queued in order:
// every leave wakes them all to test again.
class WeightedGate {
public:
    WeightedGate(int64_t budget, int slots) : budget_(budget), slots_(slots) {}
    WeightedGate(const WeightedGate&) = delete;
    WeightedGate& operator=(const WeightedGate&) = delete;

    // Blocks until the job is admitted.
    void enter(int64_t weight);
    // Takes the weight that was entered with.
    void leave(int64_t weight);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const int64_t budget_;
    const int slots_;
    int64_t weight_ = 0;
    int count_ = 0;
};

}  // namespace zendry
