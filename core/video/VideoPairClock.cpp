/*
 * Converts player times to a shared position and decides when drift may be corrected.
 */
#include "core/video/VideoPairClock.hpp"

#include <cmath>

namespace zendry {
namespace {

double position(double time, double start) {
    const double p = time - start;
    // With a start of 2, time 5 gives 3 and time 1 gives 0.
    return std::isnan(p) || p < 0 ? 0 : p;
}

}  // namespace

VideoPairClock::VideoPairClock(double originalStart, double copyStart)
    : originalStart(std::isfinite(originalStart) ? originalStart : 0),
      copyStart(std::isfinite(copyStart) ? copyStart : 0) {}

double VideoPairClock::positionAtOriginalTime(double time) const { return position(time, originalStart); }
double VideoPairClock::positionAtCopyTime(double time) const { return position(time, copyStart); }

bool VideoSyncWindow::needsCorrection(double at, double drift, double tolerance) const {
    // The window's end is inclusive, while drift equal to the tolerance is left alone.
    return std::isfinite(drift) && std::abs(drift) > tolerance && notBefore <= at;
}

}  // namespace zendry
