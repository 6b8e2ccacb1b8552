#pragma once

#include "core/video/VideoProbe.hpp"
#include "platform/media/MediaInspection.hpp"

#include <filesystem>
#include <optional>

namespace zendry {

// The opened source video: where it is, its picture and chosen sound streams, what the planner needs
// to know (the probe), the picture's raw colour tags and the picture track's time span.
struct VideoSource {
    std::filesystem::path url;
    platform::MediaFacts facts;
    // Stream indexes in the file; no picture stream in a file without video.
    std::optional<int> video;
    std::optional<int> audio;
    VideoProbe probe;
    int primaries = platform::colourtag::unspecified;
    int transfer = platform::colourtag::unspecified;
    int matrix = platform::colourtag::unspecified;
    double trackStart = 0;
    double trackEnd = 0;
};

// Opens and inspects the file. Every refusal is the no-picture sentence: unreadable, damaged, protected,
// no tracks at all, or a size, matrix entry, frame rate or bit rate that is not finite or does not fit.
// Makes no other decision: the planner judges the probe.
VideoSource openVideoSource(const std::filesystem::path& url, int64_t sourceBytes);

// The same from facts already read (the media layer's answer).
VideoSource inspectVideoFacts(const std::filesystem::path& url, const platform::MediaFacts& facts, int64_t sourceBytes);

}  // namespace zendry
