#pragma once

#include <cstdint>
#include <filesystem>

#include "core/jobs/PNGRoute.hpp"
#include "platform/image/Bitmap.hpp"
#include "worker/encoders/EncoderContext.hpp"

namespace zendry {

// The PNG copy of a PNG source: always a lossless oxipng candidate, then, while the time rule allows,
// a 256-colour palette candidate and a posterized one from the palette tool. The smallest file that
// passes is copied to the output; the route that made it is returned.
namespace pngencoder {

// `reference`, when given, is the image's comparison raster shared with the caller.
PNGRoute encode(const EncoderContext& context, const platform::Bitmap& image, const std::filesystem::path& output,
                ReferencePixels* reference = nullptr);

// True when the posterized file passed every check and is strictly smaller than `best`. An image with
// any transparency is never posterized.
bool posterize(const EncoderContext& context, const platform::Bitmap& image, const std::filesystem::path& posterized,
               const std::filesystem::path& best);

// Seconds the lossy candidates are expected to take for this many pixels.
double lossyEstimateSeconds(int64_t pixels);

}  // namespace pngencoder
}  // namespace zendry
