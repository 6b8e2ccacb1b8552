#pragma once

#include <optional>
#include <string>

#include "core/jobs/Alternative.hpp"
#include "core/text/Language.hpp"

namespace zendry {

// The texts of refusals, alternatives and video progress in the user's language.

namespace refusals {
// A refusal or result sentence, as the phrase book gives it: Spanish when it is recognised, else unchanged.
std::string localized(const std::string& sentence, Language language);
}  // namespace refusals

namespace alternative {
// "As WebP" / "Como WebP" and so on.
std::string title(Alternative a, Language language);
// Why the copy is worth having: only a JPEG has a reason ("opens everywhere").
std::optional<std::string> reason(Alternative a, Language language);
}  // namespace alternative

namespace videoprogress {
// The share of a video run done as a whole percent for its row: truncated and held to 0...99, so a run
// never shows 100 before it has finished; below zero or not a number is 0. None without a fraction.
std::optional<std::string> percent(std::optional<double> fraction, Language language);
}  // namespace videoprogress

}  // namespace zendry
