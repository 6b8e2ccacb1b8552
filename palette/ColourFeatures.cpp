#include "palette/ColourFeatures.hpp"

#include <cmath>

namespace zendry::palette {

namespace {

template <typename T>
T linearised(T c) {
  return c <= T(0.04045) ? c / T(12.92) : std::pow((c + T(0.055)) / T(1.055), T(2.4));
}

// Linear sRGB to OKLab (× 255), the same formulas in either precision.
template <typename T>
std::array<T, 3> oklab(T r, T g, T b) {
  const T l = T(0.4122214708) * r + T(0.5363325363) * g + T(0.0514459929) * b;
  const T m = T(0.2119034982) * r + T(0.6806995451) * g + T(0.1073969566) * b;
  const T s = T(0.0883024619) * r + T(0.2817188376) * g + T(0.6299787005) * b;
  const T l3 = std::cbrt(l);
  const T m3 = std::cbrt(m);
  const T s3 = std::cbrt(s);
  return {(T(0.2104542553) * l3 + T(0.7936177850) * m3 - T(0.0040720468) * s3) * T(255),
          (T(1.9779984951) * l3 - T(2.4285922050) * m3 + T(0.4505937099) * s3) * T(255),
          (T(0.0259040371) * l3 + T(0.7827717662) * m3 - T(0.8086757660) * s3) * T(255)};
}

}  // namespace

std::array<double, 3> labDouble(const Rgba& colour) {
  return oklab(linearised(colour[0] / 255.0), linearised(colour[1] / 255.0), linearised(colour[2] / 255.0));
}

Feature features(float red, float green, float blue, float alpha) {
  const auto lab = oklab(linearised(red / 255.0f), linearised(green / 255.0f), linearised(blue / 255.0f));
  return {red, green, blue, lab[0], lab[1], lab[2], alpha};
}

}  // namespace zendry::palette
