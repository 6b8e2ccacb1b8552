#pragma once

#include "core/video/VideoPlan.hpp"
#include "core/video/VideoProbe.hpp"
#include "core/video/VideoRefusal.hpp"
#include "core/video/VideoRules.hpp"

#include <cstdint>
#include <utility>
#include <variant>

namespace zendry {

using VideoPlanResult = std::variant<VideoPlan, VideoRefusal>;

// Turns the facts of one video and valid rules into a plan or a refusal, before any frame is decoded.
namespace videoplanner {

// Pure; never throws. The rules are assumed valid.
VideoPlanResult plan(const VideoProbe& probe, const VideoRules& rules, int64_t scratchLimit);

// The copy's frame rate as (numerator, denominator): the source slowed by a whole divisor to at most
// maxFps + 0.5, snapped to a standard rate within 0.02, else in thousandths.
std::pair<int, int> outputFrameRate(double source, double maxFps);

}  // namespace videoplanner
}  // namespace zendry
