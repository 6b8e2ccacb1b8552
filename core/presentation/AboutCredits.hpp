#pragma once

#include <string>

namespace zendry::aboutcredits {

// The x264 build whose complete source is offered; the one the worker runs.
inline constexpr const char* x264Version = "0.164.3108";

// Where x264's complete source is offered: an https address ending in a slash. Never translated.
const std::string& sourceOffer();
// The English credit; the About panel shows the bilingual window phrase with the same address.
const std::string& x264();

}  // namespace zendry::aboutcredits
