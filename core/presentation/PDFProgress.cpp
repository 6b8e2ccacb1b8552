/*
 * Turns a PDF run's step, and the share of it done, into one overall fraction by interpolating
 * between step starts; `ladderShare` computes such a share from probe counts.
 */
#include "core/presentation/PDFProgress.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zendry::pdfprogress {

namespace {

// Where each step starts, with and without the image ladder; the last entry is where `finishing` ends.
constexpr double withLadder[] = {0.0, 0.05, 0.1, 0.65, 0.75, 0.95, end};
constexpr double withoutLadder[] = {0.0, 0.1, 0.25, 0.25, 0.25, 0.95, end};

}  // namespace

std::optional<Step> fromRawValue(int raw) {
    // The bound is the last step's raw value; a further step needs it raised and both tables
    // extended.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<Step>(raw);
}

double fraction(Step step, double share, bool ladder) {
    const double* starts = ladder ? withLadder : withoutLadder;
    const auto at = static_cast<std::size_t>(rawValue(step));
    const double s = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
    // Half of the ladder step gives 0.1 + 0.5 × 0.55 = 0.375. The extra last entry keeps at + 1 in
    // range for `finishing`.
    return starts[at] + s * (starts[at + 1] - starts[at]);
}

int maxProbes(int rungs) {
    if (rungs < 2) return 1;
    // ⌈log2(rungs)⌉: the bits of rungs − 1.
    int bits = 0;
    for (unsigned v = static_cast<unsigned>(rungs - 1); v != 0; v >>= 1) ++bits;
    // For 8 rungs, 7 has 3 bits, so the result is 4.
    return bits + 1;
}

double ladderShare(const std::vector<int>& probes, const std::vector<bool>& decided, int rungs) {
    // Guards the division by zero and the paired indexing below.
    if (decided.empty() || probes.size() != decided.size()) return 0.0;
    const double most = maxProbes(rungs);
    // With 8 rungs, one decided image and one after 2 of 4 probes give (1 + 0.5) / 2 = 0.75.
    double sum = 0;
    for (std::size_t i = 0; i < decided.size(); ++i)
        sum += decided[i] ? 1.0 : std::min(static_cast<double>(probes[i]) / most, 0.9);
    return sum / static_cast<double>(decided.size());
}

}  // namespace zendry::pdfprogress
