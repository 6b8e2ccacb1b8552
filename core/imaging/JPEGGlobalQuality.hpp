#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "core/imaging/BalancedNext.hpp"
#include "core/imaging/SearchBudget.hpp"

namespace zendry::jpegglobalquality {

// What a JPEG copy must meet over its whole frame, on top of the crop judgement.
inline constexpr double butteraugliCeiling = 2.0;
inline constexpr double floor = 85.0;
inline constexpr int64_t judgeMemoryBytes = 1'400'000'000;
inline constexpr int64_t bytesPerPixel = 96;
inline constexpr double measuredJudgeBytesPerPixel = 75.5;
inline constexpr int64_t maximumPixels = judgeMemoryBytes / bytesPerPixel;
inline constexpr uint64_t residentCeiling = 1'600'000'000;
inline constexpr double measurementSeconds = 8.0;

inline constexpr std::string_view unmeasured =
    "Original kept \u00B7 a full-frame JPEG quality check could not finish safely";
inline constexpr std::string_view rejected = "Original kept \u00B7 no smaller JPEG copy met the full-frame quality limit";
inline constexpr std::string_view timeRanOut = SearchBudget::ranOutOfTime;

struct Competitor {
    balancednext::Measured measured;
    std::optional<double> global;  // full-frame SSIMULACRA2
    bool validated = false;

    bool operator==(const Competitor&) const = default;
};

struct Refined {
    int64_t quality = 0;
    int64_t bytes = 0;
    bool cutShort = false;  // the probe gate closed before the bisection was done

    bool operator==(const Refined&) const = default;
};

// Both sides 8 … maximumPixels, and the frame padded to 64-pixel blocks within maximumPixels.
bool canMeasure(int64_t width, int64_t height);
bool admits(std::optional<double> butteraugli, std::optional<double> global);
bool accepts(std::optional<double> global);
balancednext::Target ceiled(balancednext::Target target);
// Whether the Butteraugli ceiling alone turned away a setting the full-frame check accepted.
bool ceilingRejected(const balancednext::Target& target, const std::map<int64_t, balancednext::Measured>& measured,
                     const std::map<int64_t, double>& globals);
int64_t competitionBound(std::optional<int64_t> incumbent, int64_t original);

using CanProbe = std::function<bool()>;

// Bisects between a failing and a passing quality; keeps the passing quality with the fewest bytes.
// `measure` gives a passing copy's bytes or nothing; its cancellation passes on, any other error ends
// the search with what was found.
Refined refine(int64_t rejected, int64_t passing, int64_t passingBytes, const CanProbe& canProbe,
               const std::function<std::optional<int64_t>(int64_t quality)>& measure);
// A JPEG quality whose copy qualifies and is smaller than the incumbent; throws only cancellation.
std::optional<int64_t> competingQuality(const balancednext::Target& target, int64_t incumbentBytes,
                                        const CanProbe& canProbe,
                                        const std::function<std::optional<Competitor>(int64_t quality)>& measure);
std::string_view keptSentence(bool timeRanOut, bool unmeasured);

}  // namespace zendry::jpegglobalquality
