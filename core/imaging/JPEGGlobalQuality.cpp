/*
 * Holds the full-frame acceptance rules for JPEG copies and two searches that look for a smaller
 * copy meeting them. The caller supplies the measuring and a gate asked before each probe, so the
 * code here encodes nothing itself. Missing or non-finite scores count as failures throughout.
 * Both searches pass cancellation on and turn any other error into an early end with the best
 * result so far.
 */
#include "core/imaging/JPEGGlobalQuality.hpp"

#include <cmath>
#include <set>

#include "base/Cancellation.hpp"
#include "core/imaging/ModernQualitySearch.hpp"

namespace zendry::jpegglobalquality {
namespace {

int64_t roundUp64(int64_t n) { return (n + 63) / 64 * 64; }

bool finiteAtLeast(std::optional<double> value, double limit) {
    return value && std::isfinite(*value) && *value >= limit;
}

}  // namespace

bool canMeasure(int64_t width, int64_t height) {
    // Checking the sides first keeps the rounding from overflowing and the divisor below at 64 or
    // more.
    const auto sideFits = [](int64_t side) { return side >= 8 && side <= maximumPixels; };
    if (!sideFits(width) || !sideFits(height)) return false;
    // Dividing avoids a product. Padding can decide: 3840 by 3780 has 14,515,200 pixels, under the
    // limit of 14,583,333, but pads to 3840 by 3840, or 14,745,600, and is refused.
    return roundUp64(width) <= maximumPixels / roundUp64(height);
}

bool admits(std::optional<double> butteraugli, std::optional<double> global) {
    return butteraugli && std::isfinite(*butteraugli) && *butteraugli <= butteraugliCeiling && accepts(global);
}

bool accepts(std::optional<double> global) { return finiteAtLeast(global, floor); }

balancednext::Target ceiled(balancednext::Target target) {
    if (target.butteraugli > butteraugliCeiling) target.butteraugli = butteraugliCeiling;
    return target;
}

bool ceilingRejected(const balancednext::Target& target, const std::map<int64_t, balancednext::Measured>& measured,
                     const std::map<int64_t, double>& globals) {
    for (const auto& [setting, m] : measured) {
        if (!(std::isfinite(m.butteraugli) && m.butteraugli > butteraugliCeiling)) continue;
        if (!(std::isfinite(m.ssimulacra2) && m.ssimulacra2 >= target.ssimulacra2)) continue;
        // A target sitting exactly at the ceiling may have been lowered by `ceiled`, so any score
        // above it counts. With a target of 2.5, a score of 2.3 counts and 2.7 does not.
        if (!(m.butteraugli <= target.butteraugli || target.butteraugli == butteraugliCeiling)) continue;
        const auto global = globals.find(setting);
        if (global != globals.end() && accepts(global->second)) return true;
    }
    return false;
}

int64_t competitionBound(std::optional<int64_t> incumbent, int64_t original) { return incumbent.value_or(original); }

// Expects `rejected` below `passing`; otherwise the loop does not run and `passing` comes back
// unchanged.
Refined refine(int64_t rejected, int64_t passing, int64_t passingBytes, const CanProbe& canProbe,
               const std::function<std::optional<int64_t>(int64_t quality)>& measure) {
    Refined best{passing, passingBytes, false};
    int64_t low = rejected;
    int64_t high = passing;
    // A gap of at least 2 puts mid strictly between the ends. From 80 and 88 it tries 84, then 82
    // if that passes or 86 if it fails.
    while (high - low >= 2) {
        if (!canProbe()) {
            best.cutShort = true;
            return best;
        }
        const int64_t mid = (low + high) / 2;
        std::optional<int64_t> bytes;
        try {
            bytes = measure(mid);
        } catch (const CancellationError&) {
            throw CancellationError{};
        } catch (...) {
            return best;
        }
        if (!bytes) {
            low = mid;
            continue;
        }
        high = mid;
        // Kept apart from `high` because a lower quality need not be smaller; on equal bytes the
        // earlier find stays.
        if (*bytes < best.bytes) best = Refined{mid, *bytes, false};
    }
    return best;
}

// Compares with the target as given, so the Butteraugli ceiling holds here just when the caller
// has applied `ceiled`.
std::optional<int64_t> competingQuality(const balancednext::Target& target, int64_t incumbentBytes,
                                        const CanProbe& canProbe,
                                        const std::function<std::optional<Competitor>(int64_t quality)>& measure) {
    if (!std::isfinite(target.ssimulacra2) || !std::isfinite(target.butteraugli)) return std::nullopt;
    std::set<int64_t> qualifying;
    std::optional<std::pair<int64_t, int64_t>> best;  // (quality, bytes)
    const auto probe = [&](int64_t q) -> std::optional<modernqualitysearch::Visit> {
        if (!canProbe()) return std::nullopt;
        const auto c = measure(q);
        if (!c) return std::nullopt;
        const auto& m = c->measured;
        const bool qualifies = m.bytes >= 1 && std::isfinite(m.butteraugli) && m.butteraugli >= 0 &&
                               m.butteraugli <= target.butteraugli && std::isfinite(m.ssimulacra2) &&
                               m.ssimulacra2 >= target.ssimulacra2 && accepts(c->global) && c->validated;
        if (qualifies) {
            // Recorded even when the copy is too large to win, because the search asks this set
            // whether a quality passed. Against an incumbent of 500,000 bytes, a qualifying copy
            // of 520,000 is recorded but does not become `best`.
            qualifying.insert(q);
            if (m.bytes < (best ? best->second : incumbentBytes)) best = std::pair{q, m.bytes};
        }
        return modernqualitysearch::Visit{q, m.bytes, m.butteraugli};
    };
    try {
        modernqualitysearch::run(QualityRange{60, 97}, 88, target.butteraugli,
                                 [&](int64_t q) { return qualifying.count(q) > 0; }, probe);
    } catch (const CancellationError&) {
        throw CancellationError{};
    } catch (...) {
        // Any other failure ends the search with what it found.
    }
    if (!best) return std::nullopt;
    return best->first;
}

std::string_view keptSentence(bool timeRanOut, bool unmeasured) {
    // Running out of time takes precedence when both flags are set. The qualified names are needed
    // because the parameters hide the constants.
    if (timeRanOut) return jpegglobalquality::timeRanOut;
    return unmeasured ? jpegglobalquality::unmeasured : rejected;
}

}  // namespace zendry::jpegglobalquality
