#pragma once

#include "core/imaging/ImageFormat.hpp"

#include <array>
#include <optional>
#include <string>

namespace zendry {

// The extra copies a finished job can offer.
enum class Alternative { webp, jpeg, keepEditing };

namespace alternative {
inline constexpr std::array<Alternative, 3> allCases{Alternative::webp, Alternative::jpeg, Alternative::keepEditing};
// Share of the original above which a lossless PNG result is disappointing enough to offer WebP.
inline constexpr double disappointingRatio = 0.75;

std::string rawValue(Alternative a);
std::optional<Alternative> fromRawValue(const std::string& raw);
std::string title(Alternative a);
std::optional<std::string> reason(Alternative a);
std::optional<ImageFormat> target(Alternative a);
bool preservesEditingData(Alternative a);
bool competesOnSize(Alternative a);
}  // namespace alternative

}  // namespace zendry
