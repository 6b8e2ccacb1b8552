#pragma once

#include <array>
#include <optional>
#include <vector>

namespace zendry::pdfprogress {

// The steps of a PDF run, in the order they happen.
enum class Step { reading = 0, preserving = 1, ladder = 2, proof = 3, lossless = 4, finishing = 5 };

inline constexpr std::array<Step, 6> allCases{Step::reading, Step::preserving, Step::ladder,
                                              Step::proof,   Step::lossless,   Step::finishing};
// The fraction at which the last step ends; 1 is left for the result.
inline constexpr double end = 0.99;

constexpr int rawValue(Step step) { return static_cast<int>(step); }
std::optional<Step> fromRawValue(int raw);

// The run's fraction at `share` (0...1) of `step`. Without the image ladder the ladder and proof steps
// take no room and the lossless step spans their width too.
double fraction(Step step, double share, bool ladder);
// The most probes a binary search over `rungs` quality rungs takes.
int maxProbes(int rungs);
// The ladder's share done over its images: 1 for a decided image, else its probes out of the most it may
// take, held below 0.9. 0 without images or when the lists disagree in length.
double ladderShare(const std::vector<int>& probes, const std::vector<bool>& decided, int rungs);

}  // namespace zendry::pdfprogress
