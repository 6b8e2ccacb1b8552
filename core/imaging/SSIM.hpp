#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zendry::ssim {

// A rectangular crop of a raster, in pixels from its top-left corner.
struct Window {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;

    bool operator==(const Window&) const = default;
};

// Structural similarity of a candidate to a reference over one or more windows.
struct Score {
    // Mean SSIM over every scored position and the three colour channels (1 for identical rasters).
    double mean = 0;
    // Mean squared difference of the two Gaussian-blurred rasters, in squared 8-bit levels.
    double lowFrequencyError = 0;
    // 1 − (mean of max(1 − SSIM, 0)⁴)^¼: a mean that the worst positions dominate.
    double worstRegions = 0;

    bool operator==(const Score&) const = default;

    // {"lowFrequencyError":…,"mean":…,"worstRegions":…}; decoding throws ZendryError on another shape.
    std::string toJson() const;
    static Score fromJson(std::string_view text);
};

// Rasters are 8-bit RGBA, rows top to bottom without padding; alpha is ignored. Every call gives
// nothing when a raster is not exactly width × height × 4 bytes, a window reaches outside it, or a
// window is narrower or lower than the 11-pixel filter.

// One pooled score over `windows` (absent: frameTiles). An empty list pools nothing: not-a-number fields.
std::optional<Score> score(std::span<const uint8_t> reference, std::span<const uint8_t> candidate, int64_t width,
                           int64_t height, const std::optional<std::vector<Window>>& windows = std::nullopt);
// One score per window, in the windows' order.
std::optional<std::vector<Score>> scores(std::span<const uint8_t> reference, std::span<const uint8_t> candidate,
                                         int64_t width, int64_t height,
                                         const std::optional<std::vector<Window>>& windows = std::nullopt);

// Tiles of about 1024 pixels that overlap by the filter's reach, so that together they score every
// position of the frame exactly once; rows outer, columns inner. Empty for a side of 0.
std::vector<Window> frameTiles(int64_t width, int64_t height);
// Nine 1024 × 1024 windows (top, middle, bottom × left, middle, right) of a frame of more than
// 3072 × 3072 pixels; nothing for a smaller one.
std::optional<std::vector<Window>> sampleWindows(int64_t width, int64_t height);

// How many doubles one (window, channel) task works in: independent of the window's height.
constexpr int64_t taskDoubles(int64_t windowWidth) { return 68 * windowWidth - 630; }

}  // namespace zendry::ssim
