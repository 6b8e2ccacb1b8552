/*
 * Bisects a quality range for the lowest passing setting, encoding through caller-supplied
 * functions and keeping each trial by its quality. Every new trial is first weighed against the
 * time budget, and its duration then feeds that budget. A normal finish picks the smallest passing
 * trial and deletes the other trial files; an exception deletes them all.
 */
#include "core/imaging/ProbeSearch.hpp"

#include <chrono>

namespace zendry {

ProbeSearch::ProbeSearch(Meets meets, Fits fits, Reserve reserve, Encode encode)
    : meets_(std::move(meets)), fits_(std::move(fits)), reserve_(std::move(reserve)), encode_(std::move(encode)) {}

void ProbeSearch::trial(int64_t quality) {
    const auto began = std::chrono::steady_clock::now();
    Probe probe = encode_(quality);
    byQuality_.insert_or_assign(quality, std::move(probe));
    encoded_.push_back(quality);
    budget_.record(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), reserve_);
}

bool ProbeSearch::passes(int64_t quality) const {
    const auto it = byQuality_.find(quality);
    // A quality that was not tried is put to the caller's test as an absent score, so that test
    // decides what it means.
    return meets_(it == byQuality_.end() ? std::nullopt : it->second.score);
}

void ProbeSearch::bisect(int64_t lo, int64_t hi) {
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        if (!byQuality_.count(mid)) {
            // Only a new trial is weighed against the time left; a known one costs nothing.
            if (!fits_(budget_.demand())) {
                stopped_ = true;
                return;
            }
            trial(mid);
        }
        if (passes(mid))
            hi = mid - 1;
        else
            lo = mid + 1;
    }
}

ProbeSearch::Result ProbeSearch::choose() const {
    const Probe* best = nullptr;
    // All recorded trials compete here, including those made before the time ran out.
    for (const auto& [quality, probe] : byQuality_) {
        if (!meets_(probe.score)) continue;
        if (!best || SearchBudget::isSmallerCandidate({probe.bytes, int(probe.quality)},
                                                      {best->bytes, int(best->quality)}))
            best = &probe;
    }
    removeFiles(best ? best->file : std::nullopt);
    return Result{best ? std::optional<Probe>(*best) : std::nullopt, budget_.slowest};
}

ProbeSearch::Result ProbeSearch::search(QualityRange range, std::optional<int64_t> startingAt) {
    try {
        if (!startingAt) {
            bisect(range.lower, range.upper);
            return choose();
        }
        const int64_t start = *startingAt;
        // A one-value bisection puts the starting trial through the same time check as the others.
        bisect(start, start);
        if (passes(start)) return choose();
        // There is nothing to try above the upper bound, and a start that was not encoded means
        // the time had already run out.
        if (start >= range.upper || !byQuality_.count(start)) {
            removeFiles(std::nullopt);
            return Result{std::nullopt, budget_.slowest};
        }
        bisect(start + 1, range.upper);
        return choose();
    } catch (...) {
        removeFiles(std::nullopt);
        throw;
    }
}

void ProbeSearch::removeFiles(const std::optional<std::filesystem::path>& except) const {
    for (const auto& [quality, probe] : byQuality_) {
        // With no exception given, a present path differs from the empty optional, so each
        // recorded file is removed.
        if (!probe.file || probe.file == except) continue;
        std::error_code ignored;
        std::filesystem::remove(*probe.file, ignored);
    }
}

}  // namespace zendry
