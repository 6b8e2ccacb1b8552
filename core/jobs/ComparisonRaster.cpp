/*
 * Fits a source into the comparison limits, first by width and then, for tall images, by total
 * pixels.
 */
#include "core/jobs/ComparisonRaster.hpp"

#include <algorithm>
#include <cmath>

namespace zendry::comparisonraster {

std::pair<int64_t, int64_t> size(int64_t sourceWidth, int64_t sourceHeight) {
    // An empty side would divide by zero.
    const int64_t sw = std::max<int64_t>(sourceWidth, 1);
    const int64_t sh = std::max<int64_t>(sourceHeight, 1);
    // Narrow sources keep their width; nothing is enlarged.
    const int64_t w = std::min(sw, width);
    const int64_t h = std::max<int64_t>(
        static_cast<int64_t>(std::trunc(static_cast<double>(sh) * static_cast<double>(w) / static_cast<double>(sw))), 1);
    // A 2000 × 60000 source first becomes 1000 × 30000, which is too many pixels. It is then
    // scaled from its full size by about 0.2887 to 577 × 17320. Doubles keep these products from
    // overflowing.
    if (static_cast<double>(w) * static_cast<double>(h) <= static_cast<double>(samples)) return {w, h};
    const double s = std::sqrt(static_cast<double>(samples) / (static_cast<double>(sw) * static_cast<double>(sh)));
    return {std::max<int64_t>(static_cast<int64_t>(std::trunc(s * static_cast<double>(sw))), 1),
            std::max<int64_t>(static_cast<int64_t>(std::trunc(s * static_cast<double>(sh))), 1)};
}

}  // namespace zendry::comparisonraster
