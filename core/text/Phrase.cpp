/*
 * Fills printf-style templates with texts and integers, and lists the placeholders a template has.
 * text() scans the template by hand in one pass, while placeholders() uses an ICU pattern compiled
 * once; both count unnumbered placeholders separately from numbered ones. The pattern also reports
 * %f and %s, which text() leaves as written.
 */
#include "core/text/Phrase.hpp"

#include <charconv>
#include <memory>
#include <optional>

#include <unicode/regex.h>

#include "core/text/UnicodeText.hpp"

namespace zendry {

namespace {

// The argument's own type decides the form; the conversion character is not consulted, so an
// integer given for "%@" is written as digits.
void append(std::string& out, const PhraseArgument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument.value)) {
        out += *text;
        return;
    }
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<int64_t>(argument.value));
    out.append(buffer, result.ptr);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Phrase::text(const std::vector<PhraseArgument>& arguments, Language language) const {
    const std::string& source = templateIn(language);
    if (arguments.empty()) return source;
    std::string out;
    out.reserve(source.size() + 16 * arguments.size());
    std::size_t nextImplicit = 0;
    std::size_t i = 0;
    while (i < source.size()) {
        const char c = source[i];
        // Working byte by byte is sound in UTF-8, where '%' cannot occur inside a multi-byte
        // character.
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < source.size() && source[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // %[digits$][l|ll](@|d)
        std::size_t j = i + 1;
        std::optional<std::size_t> numbered;
        std::size_t digitsEnd = j;
        while (digitsEnd < source.size() && isDigit(source[digitsEnd])) ++digitsEnd;
        // Digits count only when '$' follows. In "%5d" j stays on the '5', no conversion is found
        // and the '%' is copied as text.
        if (digitsEnd > j && digitsEnd < source.size() && source[digitsEnd] == '$') {
            std::size_t number = 0;
            const auto parsed = std::from_chars(source.data() + j, source.data() + digitsEnd, number);
            // Written numbers start at 1 and the vector at 0: "%1$@" gives index 0.
            if (parsed.ec == std::errc() && number >= 1) numbered = number - 1;
            else numbered = arguments.size();  // unusable number: treated as missing
            j = digitsEnd + 1;
        }
        std::size_t k = j;
        if (k < source.size() && source[k] == 'l') ++k;
        if (k < source.size() && source[k] == 'l') ++k;
        const bool known = k < source.size() && (source[k] == '@' || source[k] == 'd');
        if (!known) {
            out += c;
            ++i;
            continue;
        }
        // Numbered placeholders do not advance nextImplicit: "%@ %2$@ %@" takes arguments 1, 2 and
        // 2.
        const std::size_t index = numbered ? *numbered : nextImplicit++;
        if (index < arguments.size()) append(out, arguments[index]);
        else out.append(source, i, k + 1 - i);
        i = k + 1;
    }
    return out;
}

std::vector<PhrasePlaceholder> Phrase::placeholders(std::string_view templateText) {
    std::vector<PhrasePlaceholder> result;
    // Compiled once; ICU lets several threads make matchers from one pattern.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode compileStatus = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            unicodetext::toUnicode(R"(%(?:([0-9]+)\$)?(?:ll|l)?([@dfs%]))"), 0, compileStatus));
        if (U_FAILURE(compileStatus)) compiled.reset();
        return compiled;
    }();
    if (!pattern) return result;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = unicodetext::toUnicode(templateText);
    // The matcher keeps a reference to text, so text must stay alive and unchanged through the
    // loop.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return result;
    int64_t counter = 1;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const icu::UnicodeString conversion = matcher->group(2, status);
        if (U_FAILURE(status) || conversion.isEmpty()) break;
        const char kind = static_cast<char>(conversion.charAt(0));
        // The pattern takes "%%" as a unit so that the second sign in "%%d" cannot start a
        // placeholder.
        if (kind == '%') continue;
        std::optional<int64_t> position;
        if (matcher->start(1, status) >= 0 && U_SUCCESS(status)) {
            const std::string digits = unicodetext::toUtf8(matcher->group(1, status));
            int64_t number = 0;
            const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size()) position = number;
        }
        // An absent number, or one too large for int64_t, takes the next running position.
        if (!position) position = counter++;
        result.push_back({*position, kind});
    }
    return result;
}

}  // namespace zendry
