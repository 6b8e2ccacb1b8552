#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "core/imaging/ImageFormat.hpp"
#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageEncoding.hpp"
#include "worker/image/MappedPixels.hpp"
#include "worker/image/StagingContext.hpp"

namespace zendry {

// The working copy was replaced by an upright file of its own format; image is its image 0.
struct RestagedSource {
    platform::Bitmap image;
};

// The pixels were decoded, turned upright, converted when needed and written as prepared.png;
// image is that PNG's image 0. The working copy is unchanged.
struct DecodedSource {
    std::filesystem::path png;
    platform::Bitmap image;
};

using PreparedSource = std::variant<RestagedSource, DecodedSource>;

// The PNG of a decoded source; none for a restaged one.
std::optional<std::filesystem::path> pngURL(const PreparedSource& prepared);
const platform::Bitmap& preparedImage(const PreparedSource& prepared);

// Decides what a source image (already past the colour checks) needs before an encoder sees it:
// nothing (upright, no profile to convert), a lossless turn of a JPEG or an upright PNG in place
// (restaged), or pixels decoded by the format's reference decoder and prepared (decoded). For a
// decoded JPEG, jpeg-source.ppm and jpeg-source.icc are staged for the JPEG encoder as well.
std::optional<PreparedSource> decodeWithTool(const StagingContext& context, ImageFormat format,
                                             const platform::Bitmap& image, int orientation,
                                             const std::optional<std::string>& profileName);

// Turns one image into upright 8-bit pixels, converted to sRGB when asked (dithered through 16 bits
// when bound for a PPM), and writes prepared.png; always the decoded case, whose image is what the
// PNG holds. Without an effort the PNG is written as only encoders read it (intermediateEffort).
PreparedSource prepareSource(const StagingContext& context, const platform::Bitmap& image, int orientation, bool convert,
                             const std::optional<std::string>& profileName,
                             const std::optional<std::filesystem::path>& ppmDestination,
                             std::optional<platform::PNGEffort> effort = std::nullopt);

// The image converted to sRGB through 16 bits per channel and rounded to 8 with a dither fixed by
// each pixel's position: RGBA with alpha 255. None when the conversion cannot be made.
std::optional<MappedPixels> convertToSRGBDithered(const platform::Bitmap& image);

// Image 0 of a file the worker staged; "Output image validation failed." when there is none.
platform::Bitmap loadPreparedImage(const std::filesystem::path& file);

// The colour description the video reader asks its decoded frames to carry: BT.709 throughout.
const std::map<std::string, std::string>& videoColourProperties();

}  // namespace zendry
