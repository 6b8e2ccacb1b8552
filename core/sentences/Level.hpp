#pragma once

#include <string_view>

namespace zendry::level {

// The name of the system's one quality level.
inline constexpr std::string_view title = "Zendry";
// What the worker says of a published copy whose route gave no message of its own.
inline constexpr std::string_view publishedMessage = "Zendry quality · original preserved";

}  // namespace zendry::level
