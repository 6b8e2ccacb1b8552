#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/image/Bitmap.hpp"

namespace zendry::platform {

// The auxiliary-image type under which HEIF photographs store their HDR gain map.
inline constexpr const char* kHEIFGainMapType = "urn:com:apple:photo:2020:aux:hdrgainmap";

// One gain map stored as an auxiliary image of a HEIF file's primary image: its type, its pixels in the
// primary's stored order (one 8- or 16-bit grey component, or 8-bit RGBA), and the XMP metadata the
// auxiliary image carries (empty when none).
struct HEIFGainMap {
    std::string type;
    Bitmap pixels;
    std::vector<uint8_t> xmp;
};

// The gain maps of a HEIF file's primary image, in file order. An auxiliary image that does not decode is
// left out; none when the file cannot be read at all.
std::optional<std::vector<HEIFGainMap>> heifGainMaps(std::span<const uint8_t> file);

// An 8-bit grey or RGB bitmap (padding dropped) as a baseline JPEG at a quality from 1 to 100, with an
// XMP packet in APP1 when one is given. None when the bitmap has another layout or encoding fails.
std::optional<std::vector<uint8_t>> encodeJPEG(const Bitmap& bitmap, int quality, std::span<const uint8_t> xmp = {});

}  // namespace zendry::platform
