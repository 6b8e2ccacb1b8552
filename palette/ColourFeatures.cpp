#include "palette/ColourFeatures.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace zendry::palette {

namespace {

template <typename T>
T linearised(T c) {
    return c <= T(0.04045) ? c / T(12.92) : std::pow((c + T(0.055)) / T(1.055), T(2.4));
}

// Linear sRGB to OKLab (× 255), the same formulas in either precision.
// Cube root for the single-precision features: a bit-level first guess refined by two Halley steps in
// double precision, then rounded to float. Within an ulp of the library's cbrtf and several times faster;
// the mapping computes one feature vector per pixel.
float cubeRoot(float x) {
    if (!(x > 0)) return 0;
    const double d = x;
    double y = std::bit_cast<double>(std::bit_cast<uint64_t>(d) / 3 + 0x2A9F7893782DA1CEull);
    for (int i = 0; i < 2; ++i) {
        const double y3 = y * y * y;
        y = y * (y3 + 2 * d) / (2 * y3 + d);
    }
    return static_cast<float>(y);
}

double cubeRoot(double x) { return std::cbrt(x); }

// The sRGB transfer curve for a single-precision channel value 0...255. The curved part is read from a
// table of powf results every 1/64 of a step, interpolated linearly: exact at whole values and within
// about an ulp between them, without a powf call per pixel.
class LinearTable {
public:
    static constexpr int kSteps = 64;
    LinearTable() {
        for (size_t i = 0; i < values_.size(); ++i) values_[i] = linearised(static_cast<float>(i) / kSteps / 255.0f);
    }
    float operator()(float v) const {
        const float c = v / 255.0f;
        if (c <= 0.04045f) return c / 12.92f;
        const float at = v * kSteps;
        const auto i = static_cast<size_t>(at);
        if (i >= values_.size() - 1) return values_.back();
        const float t = at - static_cast<float>(i);
        return values_[i] + t * (values_[i + 1] - values_[i]);
    }

private:
    std::array<float, 255 * kSteps + 1> values_{};
};

const LinearTable& linearTable() {
    static const LinearTable table;
    return table;
}

template <typename T>
std::array<T, 3> oklab(T r, T g, T b) {
    const T l = T(0.4122214708) * r + T(0.5363325363) * g + T(0.0514459929) * b;
    const T m = T(0.2119034982) * r + T(0.6806995451) * g + T(0.1073969566) * b;
    const T s = T(0.0883024619) * r + T(0.2817188376) * g + T(0.6299787005) * b;
    const T l3 = cubeRoot(l);
    const T m3 = cubeRoot(m);
    const T s3 = cubeRoot(s);
    return {(T(0.2104542553) * l3 + T(0.7936177850) * m3 - T(0.0040720468) * s3) * T(255),
            (T(1.9779984951) * l3 - T(2.4285922050) * m3 + T(0.4505937099) * s3) * T(255),
            (T(0.0259040371) * l3 + T(0.7827717662) * m3 - T(0.8086757660) * s3) * T(255)};
}

}  // namespace

std::array<double, 3> labDouble(const Rgba& colour) {
    return oklab(linearised(colour[0] / 255.0), linearised(colour[1] / 255.0), linearised(colour[2] / 255.0));
}

Feature features(float red, float green, float blue, float alpha) {
    const LinearTable& linear = linearTable();
    const auto lab = oklab(linear(red), linear(green), linear(blue));
    return {red, green, blue, lab[0], lab[1], lab[2], alpha};
}

}  // namespace zendry::palette
