#pragma once

#include "core/text/Language.hpp"

#include <string>

namespace zendry::aboutcredits {

// The x264 build whose complete source is offered; the one the worker runs.
inline constexpr const char* x264Version = "0.164.3108";

// Where x264's complete source is offered: an https address ending in a slash. Never translated.
const std::string& sourceOffer();
// The English credit.
const std::string& x264();
// The credit the About panel shows: the window phrase in the language, with the same address.
std::string credit(Language language);
inline std::string credit() { return credit(language::current()); }

}  // namespace zendry::aboutcredits
