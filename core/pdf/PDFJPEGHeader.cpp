/*
 * Steps through JPEG marker segments to the first frame header and reads size, precision and
 * chroma sampling without decoding pixels; malformed or truncated data gives nothing.
 */
#include "core/pdf/PDFJPEGHeader.hpp"

namespace zendry {

std::optional<PDFJPEGHeader> PDFJPEGHeader::parse(std::span<const uint8_t> b) {
    const size_t n = b.size();
    if (n < 5 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    size_t p = 2;
    uint8_t marker = 0;
    size_t length = 0;
    for (;;) {
        if (p + 3 >= n || b[p] != 0xFF) return std::nullopt;
        while (p < n && b[p] == 0xFF) ++p;
        if (p >= n) return std::nullopt;
        marker = b[p];
        // These markers stand alone, with no length field to skip.
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            ++p;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (p + 2 >= n) return std::nullopt;
        // The big-endian length includes its own two bytes but not the marker, hence the end at p
        // + 1 + length.
        length = static_cast<size_t>(b[p + 1]) << 8 | b[p + 2];
        if (length < 2) return std::nullopt;
        const size_t end = p + 1 + length;
        if (end > n) return std::nullopt;
        // C4, C8 and CC share the range but are not frame headers.
        if ((marker & 0xF0) == 0xC0 && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) break;
        p = end;
    }

    if (length < 8) return std::nullopt;
    const int components = b[p + 8];
    // Three components need 8 + 3 * 3 = 17 bytes, which keeps the factor reads in bounds.
    if (components == 0 || length < 3 * static_cast<size_t>(components) + 8) return std::nullopt;
    PDFJPEGHeader header;
    header.precision = b[p + 3];
    header.height = b[p + 4] << 8 | b[p + 5];
    header.width = b[p + 6] << 8 | b[p + 7];
    header.components = components;
    header.progressive = marker == 0xC2;
    if (components == 3) {
        const auto factors = [&](int i) { return b[p + 10 + 3 * static_cast<size_t>(i)]; };
        // Named only when both chroma components are 1x1; luma 0x21, two wide and one high, is
        // then 422.
        if (factors(1) == 0x11 && factors(2) == 0x11) {
            switch (factors(0)) {
            case 0x11: header.sampling = "444"; break;
            case 0x21: header.sampling = "422"; break;
            case 0x22: header.sampling = "420"; break;
            case 0x12: header.sampling = "440"; break;
            default: break;
            }
        }
    }
    return header;
}

}  // namespace zendry
