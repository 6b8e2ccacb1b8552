#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/image/ColourSpace.hpp"

namespace zendry::platform {

// What the header of an image says, read before any pixel is decoded.
struct ImageProperties {
    // Absent when the header gives none, or a side beyond what the layer opens (kMaxSide).
    std::optional<int64_t> pixelWidth;
    std::optional<int64_t> pixelHeight;
    // The EXIF orientation as stored (or made from HEIF irot/imir); unchecked, absent when none.
    std::optional<int> orientation;
    std::optional<int> depth;  // bits per sample
    // The ICC description, "sRGB IEC61966-2.1" for a PNG sRGB chunk, or a name for well-known CICP;
    // absent for an untagged image.
    std::optional<std::string> profileName;
    bool hasAlpha = false;
    std::optional<ColourModel> colourModel;
    // The colour space the header declares, from decoders that read it before any pixel (AVIF); the
    // decode's own may still differ.
    std::optional<ColourSpace> colour;

    bool operator==(const ImageProperties&) const = default;
};

// The name a colour space without ICC data goes by when its CICP names a well-known one.
std::optional<std::string> cicpProfileName(const Cicp& cicp);
// The profile name of a colour space: the ICC description ("" when unreadable), else the CICP name.
std::optional<std::string> profileNameOf(const ColourSpace& colour);

}  // namespace zendry::platform
