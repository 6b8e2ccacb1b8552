#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zendry {

// How one share copy of a video is made.
struct VideoPlan {
    int width = 0;   // as displayed, even, at least 2
    int height = 0;  // as displayed, even, at least 2
    int fpsNumerator = 0;
    int fpsDenominator = 1;  // 1, 1001 or 1000
    std::string mode;        // "abr2" or "crf"
    int64_t videoKbps = 0;
    std::optional<double> crf;
    int64_t vbvKbps = 0;
    int64_t vbvBufferKbps = 0;
    int references = 1;  // 1 to 5
    std::string level;   // such as "4.1"
    bool fullRange = false;
    std::optional<int64_t> expectedBytes;  // "abr2" only
    bool passesAudio = false;

    double fps() const { return static_cast<double>(fpsNumerator) / static_cast<double>(fpsDenominator); }

    bool operator==(const VideoPlan&) const = default;
};

}  // namespace zendry
