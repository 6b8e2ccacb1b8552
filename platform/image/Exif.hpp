#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zendry::platform {

// The orientation tag (0x0112) of IFD0 in EXIF data: a TIFF-structured block, with or without
// the "Exif\0\0" prefix that JPEG APP1 segments carry. The raw value, unchecked; none when absent
// or when the data is not EXIF. Reads only inside the span.
std::optional<int> exifOrientation(std::span<const uint8_t> exif);

}  // namespace zendry::platform
