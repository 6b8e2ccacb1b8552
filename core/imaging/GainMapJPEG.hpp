#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zendry {

// Moves a gain-map image in and out of a JPEG through a Multi-Picture Format index. Both directions
// give no result rather than fail; malformed input never throws and is never read outside its bytes.
namespace gainmapjpeg {

struct ByteRange {
    int64_t lower = 0;
    int64_t upper = 0;  // one past the last byte
    bool operator==(const ByteRange&) const = default;
};

// One marker segment between the start-of-image and the start-of-scan markers.
struct Segment {
    uint8_t marker = 0;  // the byte after 0xFF, 0xE0 for APP0
    int64_t start = 0;   // offset of the segment's 0xFF byte
    ByteRange body;      // from start + 4 to start + 2 + length
    bool operator==(const Segment&) const = default;
};

// The segments before the scan; absent when the bytes are not a JPEG or end before the scan.
std::optional<std::vector<Segment>> segments(std::span<const uint8_t> jpeg);

// The second image of a Multi-Picture JPEG.
std::optional<std::vector<uint8_t>> secondaryImage(std::span<const uint8_t> jpeg);

// One JPEG whose index makes `gainMap` its second image after `primary`.
std::optional<std::vector<uint8_t>> attaching(std::span<const uint8_t> gainMap, std::span<const uint8_t> primary);

}  // namespace gainmapjpeg
}  // namespace zendry
