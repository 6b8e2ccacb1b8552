#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "palette/ColourRecord.hpp"

namespace zendry::palette {

using Palette = std::array<Rgba, kMaxPaletteEntries>;

inline constexpr int64_t kMaxSamples = 1'000'000;
inline constexpr int kKMeansPasses = 8;

// The SplitMix64 output for a state.
uint64_t splitMix64(uint64_t state);

// Which pixels the sampling visits: one pixel from each run of `stride` pixels.
struct SamplePlan {
    int64_t stride = 1;
    int64_t count = 0;

    static SamplePlan forPixels(int64_t pixels);
    // The pixel that sample i stands for, and how many pixels its run holds.
    int64_t pixel(int64_t i, int64_t pixels) const;
    int64_t length(int64_t i, int64_t pixels) const;
};

// Result of the palette search: the number of entries (0 = failure) and whether the palette is exact.
struct Quantized {
    int count = 0;
    bool exact = false;
};

// Finds a palette of at most `colours` entries and fills one index per pixel. `axes` is 7 for translucent
// images, else 6; `transparent` says whether some pixel has alpha 0 (such pixels must be (0, 0, 0, 0)).
Quantized quantize(const RgbaImage& image, std::span<uint8_t> indices, int colours, Palette& palette, bool transparent,
                   int axes);

// The steps of the search, for the tests and for quantize itself.

// The image's colours in first-appearance order when there are at most `colours`, with every index set.
std::optional<int> exactPalette(const RgbaImage& image, std::span<uint8_t> indices, int colours, Palette& palette);

// The weighted distinct colours of a bounded sample of the image (alpha-0 pixels skipped).
ColourRecords sampleColours(const RgbaImage& image);

// How many entries to search for: one fewer with a transparent entry, and at most 64 when the 64 most
// frequent sampled colours stand for three fifths of the image.
int paletteTarget(const ColourRecords& records, int colours, bool transparent, int64_t pixels);

// First palette by weighted variance splitting of boxes of records; returns the entry count, 0 on failure.
int seedPalette(const ColourRecords& records, int target, int axes, Palette& palette);

// Weighted k-means passes over the records; `assignment` receives each record's nearest entry of the
// last pass.
void refinePalette(const ColourRecords& records, Palette& palette, int k, int axes, std::vector<uint8_t>& assignment);

}  // namespace zendry::palette
