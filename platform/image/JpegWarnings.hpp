#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>

namespace zendry::platform {

// Whether a JPEG decodes to its last line with nothing wrong in its data. libjpeg only warns, and djpeg and
// jpegtran then end with status 2 after writing all of their output, both for a harmless quirk and for real
// damage: this tells the two apart by libjpeg's own warning codes. Harmless are quirks of the markers
// that every decoder reads past the same way: scan parameters that a sequential file does not use
// (many phone cameras write them), an unknown JFIF revision or Adobe colour transform, stray bytes between
// the markers before the first scan. Damage is anything else: a premature end (padded with grey), corrupt
// entropy data, stray bytes once a scan has begun, an inconsistent progression. False too when the file is no JPEG, is larger than the image layer decodes,
// fails outright, holds more than 500 scans or is not done by the deadline.
bool jpegDecodesWhole(std::span<const uint8_t> bytes, std::chrono::steady_clock::time_point deadline);
bool jpegFileDecodesWhole(const std::filesystem::path& file, std::chrono::steady_clock::time_point deadline);

}  // namespace zendry::platform
