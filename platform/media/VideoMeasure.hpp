#pragma once

#include <filesystem>
#include <optional>

namespace zendry::platform {

// What a video's time estimate needs: its duration, the frame size of its first picture stream that is
// not cover art (absolute, whole pixels) and that stream's nominal frame rate.
struct VideoMeasure {
    double seconds = 0;
    int width = 0;
    int height = 0;
    double fps = 0;

    // None when the file does not open, has no picture stream, or any of the values is not a finite number.
    static std::optional<VideoMeasure> of(const std::filesystem::path& file);

    bool operator==(const VideoMeasure&) const = default;
};

}  // namespace zendry::platform
