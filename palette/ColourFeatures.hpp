#pragma once

#include <array>
#include <cstdint>

namespace zendry::palette {

// A colour as the palette search compares it: red, green, blue (0...255), OKLab L, a, b (each × 255)
// and alpha (0...255). Only the first `axes` values take part: 6 for opaque images, 7 otherwise.
using Feature = std::array<float, 7>;

// One palette entry or pixel: red, green, blue, alpha.
using Rgba = std::array<uint8_t, 4>;

inline constexpr int kMaxPaletteEntries = 256;

// OKLab of an sRGB colour in double precision, each coordinate × 255 (alpha ignored).
std::array<double, 3> labDouble(const Rgba& colour);

// The feature vector of a colour in single precision.
Feature features(float red, float green, float blue, float alpha);

// Weight of each axis in the distance and in the spread that picks a split axis.
inline constexpr std::array<float, 7> kDistanceWeight{1, 1, 1, 4, 4, 4, 256};
inline constexpr std::array<float, 7> kSpreadWeight{1, 1, 1, 2, 2, 2, 4};

// Weighted squared distance between two feature vectors. Every nearest-colour question uses this one
// expression, so equal inputs always give bit-equal distances.
inline float featureDistance(const float* q, const float* p, int axes) {
    const float dr = q[0] - p[0];
    const float dg = q[1] - p[1];
    const float db = q[2] - p[2];
    const float dl = q[3] - p[3];
    const float da = q[4] - p[4];
    const float dbb = q[5] - p[5];
    float d = dr * dr + dg * dg + db * db + 4.0f * (dl * dl + da * da + dbb * dbb);
    if (axes == 7) {
        const float dalpha = q[6] - p[6];
        d += 256.0f * (dalpha * dalpha);
    }
    return d;
}

}  // namespace zendry::palette
