/*
 * Decides which of two languages the user's texts appear in and writes numbers, sizes and
 * percentages in that language. A pinned choice, guarded by a mutex, wins in current(); without
 * one the answer comes from environment variables, listed by preferredLanguages, matched by
 * fromPreferredLanguages and then kept for the life of the process. Sizes and decimals go through
 * ICU and fall back to plain digits when it fails, while percentages are put together from bare
 * integers.
 */
#include "core/text/Language.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <unicode/numberformatter.h>

#include "core/files/PathName.hpp"
#include "core/text/UnicodeText.hpp"

namespace zendry::language {

namespace {

// Ignores ASCII case and accepts a bare code or a code followed by '-' or '_': "en-GB" and "ES_mx"
// match, "eng" does not, because 'g' follows the code.
std::optional<Language> match(std::string_view identifier) {
    const std::string lower = asciiLower(std::string(identifier));
    for (Language language : allCases) {
        const std::string_view raw = rawValue(language);
        if (lower == raw) return language;
        if (lower.size() > raw.size() && lower.compare(0, raw.size(), raw) == 0 &&
            (lower[raw.size()] == '-' || lower[raw.size()] == '_'))
            return language;
    }
    return std::nullopt;
}

struct Pinned {
    std::mutex lock;
    std::optional<Language> value;
};

Pinned& pinned() {
    static Pinned shared;
    return shared;
}

Language preferred() {
    // The static runs its initialiser once, even with several threads calling, so environment
    // changes after the first call have no effect here.
    static const Language value = fromPreferredLanguages(preferredLanguages([](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    }));
    return value;
}

std::string integerText(int64_t value) {
    char buffer[24];
    // 24 characters hold any int64_t: 19 digits and a sign need 20. to_chars writes no terminator,
    // so the end of the text comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The language's number formatter with the given fraction digits; none when ICU cannot format.
std::optional<std::string> formatted(Language language, double value, int minFraction, int maxFraction) {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatter = icu::number::NumberFormatter::withLocale(locale(language))
                               .precision(icu::number::Precision::minMaxFraction(minFraction, maxFraction));
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status) || text.isEmpty()) return std::nullopt;
    return unicodetext::toUtf8(text);
}

}  // namespace

std::string_view rawValue(Language language) { return language == Language::spanish ? "es" : "en"; }

std::optional<Language> fromRawValue(std::string_view raw) {
    for (Language language : allCases)
        if (raw == rawValue(language)) return language;
    return std::nullopt;
}

Language fromLocale(std::string_view identifier) { return match(identifier).value_or(Language::english); }

Language fromPreferredLanguages(const std::vector<std::string>& identifiers) {
    for (const std::string& identifier : identifiers)
        if (const auto language = match(identifier)) return *language;
    return Language::english;
}

std::vector<std::string> preferredLanguages(const std::function<std::optional<std::string>(const char*)>& environment) {
    std::vector<std::string> entries;
    auto add = [&](std::string_view entry) {
        // The cut comes before the comparison so that "C.UTF-8" is skipped just like "C".
        entry = entry.substr(0, entry.find_first_of(".@"));
        if (entry.empty() || entry == "C" || entry == "POSIX") return;
        entries.emplace_back(entry);
    };
    if (const auto list = environment("LANGUAGE")) {
        std::string_view rest = *list;
        while (true) {
            const auto colon = rest.find(':');
            add(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const auto value = environment(name)) add(*value);
    return entries;
}

Language current() {
    {
        // The inner block releases the lock before preferred() runs, so reading the environment on
        // first use does not hold up a thread that calls pin.
        Pinned& shared = pinned();
        std::lock_guard<std::mutex> hold(shared.lock);
        if (shared.value) return *shared.value;
    }
    return preferred();
}

void pin(std::optional<Language> language) {
    Pinned& shared = pinned();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.value = language;
}

// icu::Locale takes a terminated C string, which a string_view does not promise; hence the
// temporary string, which lives until the constructor returns.
icu::Locale locale(Language language) { return icu::Locale(std::string(rawValue(language)).c_str()); }

std::string byteCount(Language language, int64_t bytes) {
    if (bytes < 1000) {
        if (bytes == 1) return "1 byte";
        return integerText(bytes > 0 ? bytes : 0) + " bytes";
    }
    struct Unit {
        const char* name;
        int fractionDigits;
    };
    static constexpr Unit units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // English takes the next unit when the rounded number would reach 1,000 (999,800 bytes read "1 MB", never
    // "1,000 KB"); Spanish chooses the unit before rounding.
    auto reachesNextUnit = [&] {
        if (value >= 1000.0) return true;
        if (language == Language::spanish) return false;
        const double scale = std::pow(10.0, units[unit].fractionDigits);
        // Rounds to the unit's fraction digits: for MB the scale is 10, so 999.96 becomes 9999.6,
        // then 10000, then 1000, and the size moves on to GB.
        return std::nearbyint(value * scale) / scale >= 1000.0;
    };
    // 1,234,567 bytes start as 1234.567 KB and move on to 1.234567 MB, shown with at most one
    // fraction digit as 1.2. The bound on unit keeps larger values in TB.
    while (unit + 1 < std::size(units) && reachesNextUnit()) {
        value /= 1000.0;
        ++unit;
    }
    const std::string number = formatted(language, value, 0, units[unit].fractionDigits)
                                   .value_or(integerText(static_cast<int64_t>(std::trunc(value))));
    return number + " " + units[unit].name;
}

std::string percent(Language language, int64_t value) {
    // The no-break space keeps the number and its sign on one line.
    return integerText(value) + (language == Language::spanish ? "\u00A0%" : "%");
}

std::string saving(Language language, int64_t value) { return "\u2212" + percent(language, value); }

std::string decimal(Language language, double value, int fractionDigits) {
    // ICU accepts 0...999 fraction digits; a negative count means none.
    const int digits = fractionDigits < 0 ? 0 : (fractionDigits > 999 ? 999 : fractionDigits);
    if (auto text = formatted(language, value, digits, digits)) return *text;
    // Without the formatter: plain digits and a full stop, never the process locale.
    // Room for the largest double in fixed notation with the most digits allowed.
    std::string buffer(1400, '\0');
    // 309 digits before the point, 999 after it, the point and a sign make 1,310 characters, so
    // the buffer suffices.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, digits);
    if (result.ec != std::errc()) return {};
    buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
    return buffer;
}

}  // namespace zendry::language
