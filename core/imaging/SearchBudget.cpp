/*
 * Keeps the timings of trial encodes, from which the header derives the next trial's demand, and
 * ranks candidates.
 */
#include "core/imaging/SearchBudget.hpp"

namespace zendry {

void SearchBudget::record(double seconds, const std::function<double(double)>& reserve) {
    if (!reserved) reserved = reserve(seconds);
    // Trials of 4 and then 2 seconds leave slowest at 4 and last at 2; with a reserve of 3,
    // demand() is 4 × 1.5 + 3 = 9.
    if (slowest <= seconds) slowest = seconds;
    last = seconds;
}

bool SearchBudget::isSmallerCandidate(Candidate candidate, Candidate than) {
    if (candidate.bytes != than.bytes) return candidate.bytes < than.bytes;
    return candidate.quality < than.quality;
}

double SearchBudget::jpegtranPassSeconds(double encodeSeconds, std::optional<double> measured) {
    return measured.value_or(encodeSeconds);
}

}  // namespace zendry
