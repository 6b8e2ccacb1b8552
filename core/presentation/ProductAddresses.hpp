#pragma once

#include <string_view>

namespace zendry::productaddresses {

// The product's own hosts. Downloads (the update feed, the x264 source offer) and the web site live apart.
inline constexpr std::string_view downloadOrigin = "https://download.zendry.app";
inline constexpr std::string_view webOrigin = "https://zendry.app";
inline constexpr std::string_view feedbackMailbox = "feedback@zendry.app";

}  // namespace zendry::productaddresses
