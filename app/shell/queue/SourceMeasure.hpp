#pragma once

#include <filesystem>
#include <optional>

#include "core/presentation/WorkEstimate.hpp"

namespace zendry::sourcemeasure {

// What a new source's time estimate is made from: the page count of a PDF, the frame size, length and
// rate of a video, or the pixel count of anything else that opens as an image. Reads headers only, never
// decodes pixels; none when nothing can be measured. Safe off the main thread.
std::optional<WorkEstimate::Size> measure(const std::filesystem::path& source);

}  // namespace zendry::sourcemeasure
