/*
 * Walks a TIFF header to its first directory and returns the orientation entry's value, reading
 * numbers in the byte order the header names and checking offsets against the span before use.
 */
#include "platform/image/Exif.hpp"

#include <cstring>

namespace zendry::platform {

std::optional<int> exifOrientation(std::span<const uint8_t> d) {
    if (d.size() >= 6 && std::memcmp(d.data(), "Exif\0\0", 6) == 0) d = d.subspan(6);
    if (d.size() < 8) return std::nullopt;
    bool little;
    if (d[0] == 'I' && d[1] == 'I') {
        little = true;
    } else if (d[0] == 'M' && d[1] == 'M') {
        little = false;
    } else {
        return std::nullopt;
    }
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? d[at] | (d[at + 1] << 8) : (d[at] << 8) | d[at + 1];
    };
    auto u32 = [&](size_t at) -> uint64_t {
        return little ? (uint64_t(d[at]) | (uint64_t(d[at + 1]) << 8) | (uint64_t(d[at + 2]) << 16) | (uint64_t(d[at + 3]) << 24))
                      : ((uint64_t(d[at]) << 24) | (uint64_t(d[at + 1]) << 16) | (uint64_t(d[at + 2]) << 8) | uint64_t(d[at + 3]));
    };
    if (u16(2) != 42) return std::nullopt;
    // Kept in 64 bits, so an offset near the 32-bit maximum cannot wrap past the size checks.
    const uint64_t ifd = u32(4);
    if (ifd + 2 > d.size()) return std::nullopt;
    const uint32_t entries = u16(ifd);
    for (uint32_t i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow a 2-byte count: with the directory at 8, entry 1 starts at
        // 22.
        const uint64_t at = ifd + 2 + uint64_t(i) * 12;
        if (at + 12 > d.size()) return std::nullopt;
        if (u16(at) != 0x0112) continue;
        const uint32_t type = u16(at + 2);
        // A SHORT fills the first two of the four value bytes in either byte order.
        if (type == 3) return static_cast<int>(u16(at + 8));          // SHORT
        if (type == 4) return static_cast<int>(u32(at + 8) & 0xFFFF);  // LONG, seen in the wild
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zendry::platform
