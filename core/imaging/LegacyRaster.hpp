#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendry {

// Sources that are accepted but always converted to PNG.
enum class LegacyRaster { gif, tiff, bmp };

namespace legacyraster {

inline constexpr std::array<LegacyRaster, 3> allCases{LegacyRaster::gif, LegacyRaster::tiff, LegacyRaster::bmp};
// The extensions an open panel allows for them, in this order.
inline constexpr std::array<std::string_view, 4> fileExtensions{"gif", "tif", "tiff", "bmp"};
// The type identifiers in case order.
const std::vector<std::string>& utis();

std::string rawValue(LegacyRaster raster);
std::string title(LegacyRaster raster);
std::string uti(LegacyRaster raster);

// Extension without its dot, any letter case.
std::optional<LegacyRaster> fromFileExtension(const std::string& extension);
// Exact, case-sensitive type identifier.
std::optional<LegacyRaster> fromUTI(const std::string& uti);
// Exact, case-sensitive raw value.
std::optional<LegacyRaster> fromRawValue(const std::string& raw);

// True when the file ends before its own structure says it should. A GIF must end in its trailer
// (zero bytes after it are allowed); a BMP must be as long as its declared size and its pixel rows;
// a TIFF is never judged. Reads hostile files: never throws, and a file that cannot be opened is
// not judged incomplete.
bool isIncomplete(const std::filesystem::path& file, LegacyRaster kind) noexcept;

}  // namespace legacyraster
}  // namespace zendry
