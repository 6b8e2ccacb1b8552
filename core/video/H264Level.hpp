#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zendry {

// The limits of one H.264 level (ITU-T H.264 Annex A, Table A-1), with the High profile's maximum bit rate.
struct H264Level {
    std::string name;
    int64_t maxMacroblocksPerSecond = 0;
    int64_t maxFrameMacroblocks = 0;
    int64_t decodedPictureBufferMacroblocks = 0;
    int64_t maxKbps = 0;

    bool operator==(const H264Level&) const = default;

    // Levels 3.1, 4.1, 4.2, 5.1 and 5.2, lowest first.
    static const std::vector<H264Level>& table();
    // 16 × 16 macroblocks covering a picture, partial ones counted whole.
    static int64_t frameMacroblocks(int64_t width, int64_t height);
    // The first level of the table that holds the picture at that rate; the last one when none does.
    static const H264Level& smallest(int64_t width, int64_t height, double fps);
};

}  // namespace zendry
