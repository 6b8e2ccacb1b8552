/*
 * Rebases the bar whenever the real fraction drops, and scales later gains from that point.
 */
#include "core/presentation/MonotonicProgress.hpp"

#include <algorithm>
#include <cmath>

namespace zendry {

void MonotonicProgress::update(double real, bool settled) {
    if (settled) {
        *this = MonotonicProgress();
        return;
    }
    // A value that is not finite repeats the last one, so the bar stays put.
    const double x = std::isfinite(real) ? std::clamp(real, 0.0, 1.0) : lastReal_;
    if (x < lastReal_) {
        anchorReal_ = x;
        anchorShown_ = shown_;
    }
    lastReal_ = x;
    // If 0.6 is shown when the real fraction falls to 0.2, a later 0.6 gives 0.6 + 0.4 × 0.4 / 0.8
    // = 0.8.
    const double target =
        anchorReal_ >= 1.0
            ? 1.0
            : std::min(anchorShown_ + std::max(x - anchorReal_, 0.0) * (1.0 - anchorShown_) / (1.0 - anchorReal_), 1.0);
    shown_ = std::max(shown_, target);
}

}  // namespace zendry
