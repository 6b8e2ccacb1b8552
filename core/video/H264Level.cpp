/*
 * Picks an H.264 level by measuring a picture in macroblocks and walking a fixed table upwards.
 */
#include "core/video/H264Level.hpp"

namespace zendry {

const std::vector<H264Level>& H264Level::table() {
    static const std::vector<H264Level> rows{
        {"3.1", 108'000, 3'600, 18'000, 17'500},        {"4.1", 245'760, 8'192, 32'768, 62'500},
        {"4.2", 522'240, 8'704, 34'816, 62'500},        {"5.1", 983'040, 36'864, 184'320, 300'000},
        {"5.2", 2'073'600, 36'864, 184'320, 300'000},
    };
    return rows;
}

// Adding 15 rounds up: 1920 × 1080 gives 120 × 68 = 8,160.
int64_t H264Level::frameMacroblocks(int64_t width, int64_t height) { return ((width + 15) / 16) * ((height + 15) / 16); }

const H264Level& H264Level::smallest(int64_t width, int64_t height, double fps) {
    const int64_t frame = frameMacroblocks(width, height);
    const double perSecond = fps * static_cast<double>(frame);
    // The ascending rows make the first match the smallest: 1080p at 30 fps needs 244,800 per
    // second and gets 4.1, at 60 fps 4.2.
    for (const H264Level& level : table()) {
        if (level.maxFrameMacroblocks >= frame && static_cast<double>(level.maxMacroblocksPerSecond) >= perSecond)
            return level;
    }
    return table().back();
}

}  // namespace zendry
