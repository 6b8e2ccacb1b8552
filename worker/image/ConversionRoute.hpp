#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/imaging/ImageFormat.hpp"
#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageSource.hpp"

namespace zendry {

struct Compressor;

// A copy in another image format: read and check the working copy, plan the pair, stage a PNG of its
// pixels with the format's own decoder, encode, check, and report the gain maps. The entry point is
// Compressor::convertImage(); these are its parts.
namespace conversionroute {

// What the route reads of the working copy before any pixel work but its first image.
struct ConversionSource {
    ImageFormat format = ImageFormat::png;
    platform::Bitmap image;
    // 1...8; anything else counts as 1.
    int orientation = 1;
    // The profile whose colours must become sRGB; none when the pixels need no conversion.
    std::optional<std::string> profileName;
};

// The refusal of a source this size for this pair of formats, or none. The pixel ceiling is the target's
// when a HEIC becomes another format, else the source's; the side ceiling is the smaller of the two.
std::optional<std::string> sizeRefusal(ImageFormat from, ImageFormat to, int64_t width, int64_t height);

// Format, ceilings, image 0, colour mode and profile of the working copy, refusing in that order; a
// pair that the plan refuses by formats alone is refused before anything is decoded.
ConversionSource readConversionSource(const Compressor& compressor, const platform::ImageSource& source,
                                      ImageFormat target);

}  // namespace conversionroute
}  // namespace zendry
