#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "palette/ColourFeatures.hpp"

namespace zendry::palette {

// The pixels of an image, four bytes (R, G, B, A) per pixel in raster order.
struct RgbaImage {
    int width = 0;
    int height = 0;
    const uint8_t* pixels = nullptr;

    int64_t pixelCount() const { return static_cast<int64_t>(width) * height; }
};

// R × 2^24 + G × 2^16 + B × 2^8 + A.
inline uint32_t colourKey(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Multiplicative hash of a colour key; callers take its top bits as the slot.
inline uint32_t goldenHash(uint32_t key) { return key * 2654435761u; }

// One distinct sampled colour.
struct ColourRecord {
    // red, green, blue, 2L, 2a, 2b, 4α: the values the box split measures.
    std::array<double, 7> fields{};
    double boxWeight = 0;      // flatness weight 1 × pixels; weights the box split
    double clusterWeight = 0;  // flatness weight 2 × pixels; weights k-means
    Feature feature{};
    uint32_t key = 0;
    uint32_t pixelCount = 0;  // image pixels that the colour's samples stand for
};

using ColourRecords = std::vector<ColourRecord>;

}  // namespace zendry::palette
