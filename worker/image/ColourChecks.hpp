#pragma once

#include <optional>
#include <string>

#include "core/imaging/ImageFormat.hpp"
#include "core/sentences/Refusals.hpp"
#include "platform/image/Bitmap.hpp"
#include "platform/image/ImageProperties.hpp"

namespace zendry {

// The colour-mode verdict of a decoded image, first match wins: HDR (float samples or a BT.2100
// transfer), CMYK, more than 8 bits, neither RGB nor grey; none when it can be compressed.
std::optional<refusals::ColourMode> bitmapFacts(const platform::Bitmap& image);

// Throws the verdict's sentence; returns when the image can be compressed.
void checkColourMode(const platform::Bitmap& image);

// The sentence for an image the layer could not decode: deeper than 8 bits by its header, the more-than-8-bits
// refusal; anything else, the damaged sentence of its kind (`title`), never colour-mode advice.
[[noreturn]] void refuseUndecodable(const platform::ImageProperties& properties, const std::string& title);

// None when the image may be encoded without conversion, else the name of the profile whose
// colours must become sRGB ("unnamed" when it has none). profileName is that of image 0, empty when
// it has none. Throws the HDR refusal for a BT.2100 transfer, before anything else.
std::optional<std::string> colourSpaceName(ImageFormat format, const platform::Bitmap& image, const std::string& profileName);

}  // namespace zendry
