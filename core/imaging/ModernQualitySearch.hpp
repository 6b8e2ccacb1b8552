#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/imaging/SSIM.hpp"

namespace zendry {

// A closed range of encoder quality settings, both bounds included.
struct QualityRange {
    int64_t lower = 0;
    int64_t upper = 0;

    bool contains(int64_t value) const { return value >= lower && value <= upper; }
    bool operator==(const QualityRange&) const = default;
};

// The lightest-passing-quality search for the WebP, AVIF and JPEG encoders, and the crops the visual
// judges compare.
namespace modernqualitysearch {

enum class Codec { webp, avif, jpeg };

std::string_view text(Codec codec);
// Exactly "webp", "avif" or "jpeg".
std::optional<Codec> codecFromText(std::string_view text);

double threshold(Codec codec);
QualityRange balancedRange(Codec codec);
int64_t firstProbe(Codec codec);
int64_t unjudgedQuality(Codec codec);

inline constexpr double modernSSIMULACRA2Floor = 60.0;
inline constexpr int64_t smallestJudgedSide = 8;
inline constexpr int64_t tileSide = 1792;
inline constexpr int64_t tileMargin = 64;
const std::string& tooSmallToCheck();

// The code digest (executableCodeDigest) of the pinned butteraugli_main build that the setup installs.
inline constexpr std::string_view judgeCodeSHA256 = "662bdccf393f947dff2df0b2f314d42bd86196b9491f644004db251a5974dbca";

struct Visit {
    int64_t quality = 0;
    int64_t bytes = 0;
    std::optional<double> distance;

    // A distance that is present, finite, not negative and at most the threshold.
    bool meets(double threshold) const;
    bool operator==(const Visit&) const = default;
};

struct Outcome {
    std::optional<Visit> chosen;
    std::vector<Visit> visited;
    bool stopped = false;

    bool operator==(const Outcome&) const = default;
};

using Qualifies = std::function<bool(int64_t quality)>;
// Encodes and judges one setting; nothing stops the search.
using Probe = std::function<std::optional<Visit>(int64_t quality)>;

// Memoised bisection from `start` towards the lowest setting that passes (meets `threshold` and
// `qualifies`); the smallest passing copy seen wins, the lower quality on equal bytes. What `probe`
// throws passes on.
Outcome run(QualityRange range, int64_t start, double threshold, const Qualifies& qualifies, const Probe& probe);
Outcome run(Codec codec, const Qualifies& qualifies, const Probe& probe);

// Crops of at most 1792 pixels a side plus a 64-pixel margin, rows outer; at least one per axis.
std::vector<ssim::Window> judgeCrops(int64_t width, int64_t height);

}  // namespace modernqualitysearch
}  // namespace zendry
