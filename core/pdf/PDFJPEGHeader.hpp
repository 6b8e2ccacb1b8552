#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zendry {

// The frame header of a JPEG stream, read by walking its marker segments up to the first frame.
struct PDFJPEGHeader {
    int width = 0;       // samples per line
    int height = 0;      // lines
    int components = 0;  // at least 1
    int precision = 0;   // as stored
    // "444", "422", "420" or "440" for three components whose chroma is sampled 1x1; else nothing.
    std::optional<std::string> sampling;
    bool progressive = false;  // SOF2

    bool operator==(const PDFJPEGHeader&) const = default;

    // The header of the stream (or of a leading part of it that holds the frame header); nothing when
    // the bytes reach scan data, their end or a broken segment first.
    static std::optional<PDFJPEGHeader> parse(std::span<const uint8_t> bytes);
};

}  // namespace zendry
