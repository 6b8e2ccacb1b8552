#pragma once

#include <filesystem>
#include <optional>

#include "core/imaging/LegacyRaster.hpp"
#include "platform/image/Orientation.hpp"
#include "worker/image/StagingContext.hpp"

namespace zendry {

// The most pixels of a GIF, TIFF or BMP that is staged (exactly this many pass), and the figure named.
inline constexpr int64_t kLegacyRasterPixelCeiling = 40'000'000;
inline constexpr int64_t kLegacyRasterMegapixels = 40;

// Turns interleaved 8-bit pixels (1, 2 or 4 components) upright for an EXIF orientation into a
// destination of the turned size; 5 and 7 go through a temporary store. Throws "Could not turn this
// image upright." when the buffers do not fit the orientation.
void orientPixels(platform::PixelView source, platform::PixelView destination, int orientation, int components);

// Turns the working copy losslessly with jpegtran into rotated-source.jpg; none when the orientation
// needs no turn or jpegtran declines (edges that are not whole blocks). Runner failures are thrown.
std::optional<std::filesystem::path> rotateJPEGLossless(const StagingContext& context, int orientation);

// Accepts or refuses a GIF, TIFF or BMP working copy and rewrites an accepted one in place as an
// upright PNG of the same pixels (keeping its name). None, with the file untouched, for anything else.
std::optional<LegacyRaster> stageUpright(const StagingContext& context);

}  // namespace zendry
