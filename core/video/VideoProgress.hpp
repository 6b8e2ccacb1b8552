#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zendry {

// The one-line "progress" file through which a running worker tells the application how far a video or
// PDF job has come: a fraction with three decimals and a line feed, replaced whole at every update.
namespace videoprogress {

// "0.457\n": clamped to 0...1 first (NaN counts as 0); always a decimal point.
std::string text(double fraction);

// Writes `text(fraction)` to the scratch folder's progress file atomically (a temporary file renamed
// over it), so a reader sees the old line or the new one. Failures are ignored: progress is a courtesy.
void write(const std::filesystem::path& scratch, double fraction);

// The fraction in the scratch folder's progress file: white space trimmed, the rest read in full as a C
// floating-point number whatever the process locale, and in 0...1 (not clamped); nothing otherwise.
std::optional<double> read(const std::filesystem::path& scratch);

// The share of the whole video job done, from the share of one x264 pass: "crf" has one pass worth
// 95 %, two-pass modes weigh the first pass 45 % and the second 50 %. Not clamped.
double overall(std::string_view mode, int pass, double fraction);

// "45%": the whole percent, held to 0...99 so that a running job never shows 100 %.
std::optional<std::string> percent(std::optional<double> fraction);

}  // namespace videoprogress
}  // namespace zendry
