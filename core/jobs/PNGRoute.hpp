#pragma once

#include <array>
#include <optional>
#include <string>

namespace zendry {

// The route that made a PNG copy.
enum class PNGRoute { palette, posterized, lossless };

namespace pngroute {

inline constexpr std::array<PNGRoute, 3> allCases{PNGRoute::palette, PNGRoute::posterized, PNGRoute::lossless};

std::string rawValue(PNGRoute route);
// Exact, case-sensitive raw value.
std::optional<PNGRoute> fromRawValue(const std::string& raw);
// Palette and posterized copies drop colour information; a lossless one keeps every pixel.
inline bool isLossy(PNGRoute route) { return route != PNGRoute::lossless; }

}  // namespace pngroute
}  // namespace zendry
