#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "palette/ColourRecord.hpp"
#include "palette/KdTree.hpp"
#include "palette/PaletteSearch.hpp"

namespace zendry::palette {

// A sampled colour that no entry comes near (squared OKLab × 255 distance above this) is protected.
inline constexpr double kProtectionThreshold = 650.25;
inline constexpr int kMaxProtectedEntries = 2;

// Lets up to two far-off sampled colours take over the least-missed entries. `hints` holds an entry
// near each record (any valid entry index will do); it only speeds the search up.
void protectColors(const ColourRecords& records, Palette& palette, int k, int axes, std::span<const uint8_t> hints);

// How far the mapped image lies from the source.
struct PaletteError {
    double meanError = 0;  // alpha-weighted mean of the channel differences
    double meanAlphaDifference = 0;
    int alphaError = 0;  // the largest alpha difference
};

PaletteError paletteError(const RgbaImage& image, std::span<const uint8_t> indices, const Palette& palette);

// The limits an approximate palette must keep.
inline constexpr int kMaxAlphaError = 12;

// Maps every pixel to its nearest entry with a light error diffusion; alpha-0 pixels get
// `transparentIndex`. The tree must have been rebuilt over the palette.
void ditheredMapping(const RgbaImage& image, const Palette& palette, const KdTree& tree, int transparentIndex,
                     std::span<uint8_t> indices);

}  // namespace zendry::palette
