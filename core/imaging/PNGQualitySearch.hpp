#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry::pngqualitysearch {

// One reduction the palette tool can make.
struct Candidate {
    enum class Kind { palette, posterize };
    Kind kind = Kind::palette;
    int64_t value = 0;  // colour count of a palette, step of a posterization

    static Candidate palette(int64_t colours) { return {Kind::palette, colours}; }
    static Candidate posterize(int64_t step) { return {Kind::posterize, step}; }

    // "palette 256", "posterize 5".
    std::string description() const;
    // The palette tool's arguments after the source and output paths.
    std::vector<std::string> helperArguments() const;
    // {"palette":{"_0":256}}; decoding throws ZendryError on another shape.
    std::string toJson() const;
    static Candidate fromJson(std::string_view text);

    bool operator==(const Candidate&) const = default;
};

inline constexpr std::string_view invalidKeyCount = "Invalid number of keys found, expected one.";

struct Visit {
    Candidate candidate;
    int64_t bytes = 0;
    std::optional<double> distance;
    std::optional<int64_t> colours;  // colours the palette really used

    // A distance that is present and at most the limit.
    bool meets(double limit) const;
    bool operator==(const Visit&) const = default;
};

struct Outcome {
    std::optional<Visit> chosen;
    std::vector<Visit> visited;
    bool completed = true;

    bool operator==(const Outcome&) const = default;
};

inline constexpr double threshold = 1.8;
inline constexpr double exploration = 2.3;
inline constexpr int64_t posterizeLadder[] = {2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 32};
inline constexpr int64_t paletteLadder[] = {256, 192, 128, 96, 64};
inline constexpr int64_t posterizeStart = 5;
inline constexpr int64_t smallestJudgedSide = 8;
inline double firstProbeSeconds(double losslessSeconds) { return losslessSeconds * 3.5 + 1.0; }

// Makes one reduced copy and judges it; nothing stops all further probing.
using Probe = std::function<std::optional<Visit>(const Candidate&)>;

// Memoised bisections of both ladders for the strongest reduction within `threshold`, explorations
// up to `exploration`, and the lightest visit within `threshold`. What `probe` throws passes on.
Outcome run(const Probe& probe);
// The fewest bytes within the limit, then the smaller distance, then the earlier visit.
std::optional<Visit> lightest(const std::vector<Visit>& visits, double within);

}  // namespace zendry::pngqualitysearch

template <>
struct std::hash<zendry::pngqualitysearch::Candidate> {
    size_t operator()(const zendry::pngqualitysearch::Candidate& c) const noexcept {
        const size_t posterize = c.kind == zendry::pngqualitysearch::Candidate::Kind::posterize;
        return posterize * 0x9E3779B97F4A7C15ULL ^ std::hash<int64_t>{}(c.value);
    }
};
