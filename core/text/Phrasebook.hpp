#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text/Language.hpp"
#include "core/text/Phrase.hpp"

namespace zendry {

// Turns the English messages of the worker, the refusal rules and the launcher into the user's language by
// recognising them from the English templates of the Sentence catalogue: the whole message first, then each
// part between " · " separators. What it cannot recognise stays English.
namespace phrasebook {

// A phrase under its qualified name ("Chrome.tagline").
struct NamedPhrase {
    std::string id;
    Phrase phrase;
    bool operator==(const NamedPhrase&) const = default;
};

// The message in the language: English and empty messages come back unchanged; in Spanish, the matching
// Sentence filled with the values the message holds, or the parts translated one by one. A text capture
// never takes " · ", so a message joined from parts is never swallowed by a loose template ("%@ copy").
// Safe from any thread; the matchers are built once, on first need.
std::string localize(std::string_view message, Language language);

// Every case of Chrome, then Presented, then Sentence, in declaration order; built afresh at each call.
std::vector<NamedPhrase> everyPhrase();

}  // namespace phrasebook
}  // namespace zendry
