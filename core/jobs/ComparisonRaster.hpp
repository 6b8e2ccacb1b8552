#pragma once

#include <cstdint>
#include <utility>

namespace zendry::comparisonraster {

// The widest comparison raster, in pixels.
inline constexpr int64_t width = 1000;
// The most pixels a comparison raster may hold.
inline constexpr int64_t samples = 10'000'000;

// The size of the raster on which a source and its copy are compared: the source's aspect ratio, at most
// 1000 pixels wide and about ten million pixels in all. Sides below 1 count as 1.
std::pair<int64_t, int64_t> size(int64_t sourceWidth, int64_t sourceHeight);

}  // namespace zendry::comparisonraster
