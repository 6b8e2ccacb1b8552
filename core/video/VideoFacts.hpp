#pragma once

#include "core/presentation/Loupe.hpp"
#include "core/text/Language.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zendry {

// What the video comparison knows about one of its two files.
struct VideoFacts {
    int width = 0;
    int height = 0;
    double fps = 0;  // 0 or less: not stated
    bool hdr = false;
    int audioChannels = 0;           // 0: no sound
    int64_t audioBitsPerSecond = 0;  // below 1: unknown
    int64_t bytes = 0;
    double seconds = 0;
    double startSeconds = 0;

    bool operator==(const VideoFacts&) const = default;

    // The picture's size for drawing, each side at least 1.
    SizeD displaySize() const;
};

// The table of facts shown beside the two players: size, picture, frame rate, colour and sound, with a
// note when an HDR original meets its SDR share copy.
struct VideoFactsComparison {
    struct Line {
        std::string label;
        std::string original;
        std::string copy;

        bool operator==(const Line&) const = default;
        bool changed() const { return original != copy; }
    };

    std::vector<Line> lines;  // always five, in the order above
    std::optional<std::string> hdrNote;

    bool operator==(const VideoFactsComparison&) const = default;

    // `hdrDisplay`: the screen shows HDR, so the original plays brighter than the copy.
    static VideoFactsComparison make(const VideoFacts& original, const VideoFacts& copy, bool hdrDisplay,
                                     Language language);
};

}  // namespace zendry
