/*
 * Keeps a running count and total weight under one mutex: enter waits until its test passes, then
 * adds its job, and leave subtracts it and wakes the waiters.
 */
#include "core/pdf/WeightedGate.hpp"

#include "core/pdf/PDFNumbers.hpp"

namespace zendry {

void WeightedGate::enter(int64_t weight) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return count_ == 0 || (count_ < slots_ && pdfnumbers::saturatingSum(weight_, weight) <= budget_);
    });
    weight_ = pdfnumbers::saturatingSum(weight_, weight);
    ++count_;
}

void WeightedGate::leave(int64_t weight) {
    {
        std::lock_guard lock(mutex_);
        weight_ -= weight;
        --count_;
    }
    changed_.notify_all();
}

}  // namespace zendry
