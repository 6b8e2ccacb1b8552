#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>

namespace zendry {

// The two languages every user-visible text exists in. The order is the order of matching.
enum class Language { english, spanish };

namespace language {

inline constexpr std::array<Language, 2> allCases{Language::english, Language::spanish};

// "en", "es".
std::string_view rawValue(Language language);
std::optional<Language> fromRawValue(std::string_view raw);

// The language of one locale identifier ("es_MX", "en-GB"); english when it names neither.
Language fromLocale(std::string_view identifier);
// The first identifier of the list that names a language decides; english when none does.
Language fromPreferredLanguages(const std::vector<std::string>& identifiers);

// The user's preferred language identifiers on Linux, in order: the entries of LANGUAGE
// (colon-separated), then LC_ALL, LC_MESSAGES and LANG. Each is cut at '.' and '@' ("es_ES.UTF-8"
// -> "es_ES"); empty entries, "C" and "POSIX" are skipped. `environment` reads one variable.
std::vector<std::string> preferredLanguages(const std::function<std::optional<std::string>(const char*)>& environment);

// The pinned language when one is set, else the preferred language of this process (read from the
// environment once, on first need, and kept until the process ends).
Language current();
// Sets the pinned language; none removes the pin. Safe from any thread.
void pin(std::optional<Language> language);

icu::Locale locale(Language language);

// A file size: "1 byte", "999 bytes", "1 KB", "1.2 MB" / "1,2 MB"; zero and negative counts are "0 bytes".
// Units are decimal (1,000-based) and chosen before rounding, so 999,999 bytes stay in KB.
std::string byteCount(Language language, int64_t bytes);
// "12%" in English, "12\u00A0%" in Spanish.
std::string percent(Language language, int64_t value);
// A size saving: "\u221237%" in English, "\u221237\u00A0%" in Spanish; the value is written as given.
std::string saving(Language language, int64_t percent);
// A number in the language's notation with exactly `fractionDigits` digits after the separator.
std::string decimal(Language language, double value, int fractionDigits);

}  // namespace language
}  // namespace zendry
