#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/text/Language.hpp"

namespace zendry {

// One argument of a phrase: a text (for "%@") or a signed 64-bit integer (for "%ld").
class PhraseArgument {
public:
    PhraseArgument(std::string text) : value(std::move(text)) {}
    PhraseArgument(std::string_view text) : value(std::string(text)) {}
    PhraseArgument(const char* text) : value(std::string(text)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    PhraseArgument(T number) : value(static_cast<int64_t>(number)) {}

    std::variant<std::string, int64_t> value;
};

// A placeholder of a template: the argument it takes (counted from 1) and its conversion character.
struct PhrasePlaceholder {
    int64_t position = 0;
    char conversion = 0;
    bool operator==(const PhrasePlaceholder&) const = default;
};

// One user-visible text in both languages. Templates are printf-style: "%@" takes a text, "%ld" an
// integer, "%1$@" ... "%5$ld" the argument of that number, and "%%" is a percent sign. A template that
// takes no arguments is shown exactly as stored ("100 %").
struct Phrase {
    std::string english;
    std::string spanish;

    bool operator==(const Phrase&) const = default;

    const std::string& templateIn(Language language) const { return language == Language::spanish ? spanish : english; }

    // The template of the language, untouched.
    std::string text(Language language) const { return templateIn(language); }
    // The template of the language filled with the arguments. Integers are plain decimal digits (no
    // grouping, no locale); arguments the template does not refer to are ignored; a placeholder whose
    // argument is missing stays as it is written.
    std::string text(const std::vector<PhraseArgument>& arguments, Language language) const;

    // The placeholders of a template, in the order they stand; "%%" is not one.
    static std::vector<PhrasePlaceholder> placeholders(std::string_view templateText);
};

}  // namespace zendry
