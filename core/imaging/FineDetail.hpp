#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zendry {

// Whether a re-encoded raster still carries the fine detail of its original (edges, strokes, hatching,
// colour boundaries), judged per 32 x 32 tile against a grain level taken from the raster itself.
// Luma is held at 1000 times the 8-bit scale; one 8-bit level per pixel over a tile is 1,024,000 units.
namespace finedetail {

inline constexpr double dpi = 300.0;
inline constexpr int64_t pixelLimit = 5'000'000;
inline constexpr int64_t tile = 32;
inline constexpr int64_t colourBlock = 4;
inline constexpr double floor = 3.0;
inline constexpr double grainQuantile = 0.1;
inline constexpr double grainCeiling = 8.0;
inline constexpr double retention = 0.6;

// Tile units of one 8-bit level per pixel.
inline constexpr int64_t tileUnitsPerLevel = 1'024'000;

struct Measure {
    int64_t columns = 0;
    std::vector<int64_t> luma;
    std::vector<int64_t> colour;
    std::array<int64_t, 256> lumaBlocks{};
    std::array<int64_t, 256> colourBlocks{};

    Measure() = default;
    Measure(int64_t columns, std::vector<int64_t> luma, std::vector<int64_t> colour)
        : columns(columns), luma(std::move(luma)), colour(std::move(colour)) {}

    // Joins the strips of one page: tiles follow ours, histograms add up, `columns` stays.
    void append(const Measure& other);

    bool operator==(const Measure&) const = default;
};

struct Comparison {
    Measure before;  // the original's detail
    Measure kept;    // the part of it that the candidate keeps
};

// Two RGBA rasters (8 bits per channel, rows top to bottom, no padding; alpha ignored) of the same size.
// Absent when either holds other than width x height x 4 bytes.
std::optional<Comparison> compare(std::span<const uint8_t> original, std::span<const uint8_t> candidate,
                                  int64_t width, int64_t height);

// The grain level of a block histogram, in tile units (0 to 8,192,000).
int64_t grainLevel(const std::array<int64_t, 256>& histogram);

// True when the candidate keeps enough detail in every tile that counts.
bool isRetained(const Measure& before, const Measure& kept);

}  // namespace finedetail

// Time limits, in seconds, of the worker's fine-detail checks and of its PDF image ladder; an
// environment variable that names one of them may only lower it.
namespace detailtime {
inline constexpr double seconds = 50;
inline constexpr double latestStart = 75;
inline constexpr double ceiling = 110;
inline constexpr double publishingMargin = 10;
inline constexpr double imageLadderLatestStart = 45;
inline constexpr double imageLadderHardStop = 65;
}  // namespace detailtime

}  // namespace zendry
