/*
 * Turns finished English messages into Spanish by recognising the template they were made from.
 * Sentence templates become anchored regular expressions whose captures are the arguments;
 * localize tries the message whole, then part by part, and translateWhole puts the captures of the
 * first matching entry into the Spanish template. The entries are built on first use and then
 * shared read-only. Text that matches nothing keeps its wording. everyPhrase stands apart and
 * lists the rows of three catalogues under their names.
 */
#include "core/text/Phrasebook.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>

#include <unicode/regex.h>

#include "core/text/Catalogue.hpp"
#include "core/text/Chrome.hpp"
#include "core/text/Presented.hpp"
#include "core/text/Sentence.hpp"
#include "core/text/UnicodeText.hpp"

namespace zendry::phrasebook {

namespace {

constexpr std::string_view separator = " \u00B7 ";

// A number for a digit capture; a lazy text capture that never crosses a part separator.
constexpr std::string_view digitCapture = "([0-9]+)";
// The lookahead spells out the same three characters as separator, so the two must change
// together. At least one character is needed, so a message whose text argument was empty is not
// recognised by its template.
constexpr std::string_view textCapture = "((?:(?!\\x{20}\\x{B7}\\x{20}).)+?)";

// One English Sentence template turned into a matcher.
struct Entry {
    std::shared_ptr<const icu::RegexPattern> expression;
    std::vector<PhrasePlaceholder> groups;  // the k-th belongs to capture group k
    Phrase phrase;
    std::size_t literalLength = 0;  // user-perceived characters outside the placeholders
};

// A template filled with arguments shows "%%" as one sign, so the literal must too: "50%% done" is
// matched as "50% done".
std::string unescapedPercents(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    for (std::size_t i = 0; i < literal.size(); ++i) {
        out += literal[i];
        if (literal[i] == '%' && i + 1 < literal.size() && literal[i + 1] == '%') ++i;
    }
    return out;
}

// Must find the same placeholders in the same order as Phrase::placeholders, because the k-th
// match becomes capture group k. It knows only '@' and 'd'.
const icu::RegexPattern* tokenPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(unicodetext::toUnicode(R"(%(?:[0-9]+\$)?(?:ll|l)?[@d])"), 0, status));
        if (U_FAILURE(status)) compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

std::optional<Entry> entryFor(const Phrase& phrase) {
    const icu::RegexPattern* tokens = tokenPattern();
    if (!tokens) return std::nullopt;
    Entry entry{nullptr, Phrase::placeholders(phrase.english), phrase, 0};

    const icu::UnicodeString text = unicodetext::toUnicode(phrase.english);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(tokens->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;

    std::string pattern = "^";
    // Here from and to are UTF-16 offsets into text. Percent pairs collapse before the escaping,
    // while literalLength still counts them as written.
    auto appendLiteral = [&](int32_t from, int32_t to) {
        const std::string literal = unicodetext::toUtf8(icu::UnicodeString(text, from, to - from));
        entry.literalLength += unicodetext::graphemeCount(literal);
        pattern += unicodetext::escapedPattern(unescapedPercents(literal));
    };
    int32_t rest = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status)) return std::nullopt;
        appendLiteral(rest, start);
        // "%ld of %@" yields a digit capture, the literal " of " and a text capture. The digit
        // capture takes no sign, so a negative number there does not match.
        pattern += text.charAt(end - 1) == u'd' ? digitCapture : textCapture;
        rest = end;
    }
    if (U_FAILURE(status)) return std::nullopt;
    appendLiteral(rest, text.length());
    pattern += "$";

    UErrorCode compileStatus = U_ZERO_ERROR;
    std::shared_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(unicodetext::toUnicode(pattern), UREGEX_DOTALL, compileStatus));
    if (U_FAILURE(compileStatus) || !compiled) return std::nullopt;
    entry.expression = std::move(compiled);
    return entry;
}

// Fixed sentences first, then the longer literal text, so that the loosest templates are tried last.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> built = [] {
        std::vector<Entry> all;
        for (const auto& row : catalogue::entries<Sentence>())
            if (auto entry = entryFor(row.phrase)) all.push_back(std::move(*entry));
        // translateWhole takes the first match, so this order decides between templates that fit
        // the same message; a stable sort keeps catalogue order for equal lengths.
        std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
            if (a.groups.empty() != b.groups.empty()) return a.groups.empty();
            return a.literalLength > b.literalLength;
        });
        return all;
    }();
    return built;
}

// An optional sign and decimal digits; 0 for anything else, a number too large included.
int64_t integerOrZero(const std::string& text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // The sign is parsed together with the digits because -9223372036854775808 has no positive
    // counterpart in int64_t. from_chars rejects a leading '+', which is why that sign was dropped
    // above.
    const std::string signedDigits = negative ? "-" + std::string(digits) : std::string(digits);
    int64_t value = 0;
    const auto parsed = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (parsed.ec != std::errc()) return 0;
    return value;
}

std::optional<std::string> translateWhole(std::string_view text) {
    const icu::UnicodeString input = unicodetext::toUnicode(text);
    for (const Entry& entry : entries()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(entry.expression->matcher(input, status));
        if (U_FAILURE(status) || !matcher) continue;
        if (!matcher->find(status) || U_FAILURE(status)) continue;
        // A template with "%s", for example, has a group listed but no capture for it; such an
        // entry is passed over rather than read out of step.
        if (static_cast<std::size_t>(matcher->groupCount()) != entry.groups.size()) continue;

        int64_t slots = 0;
        // Captures arrive in English order and are stored by position, so the Spanish template may
        // use them in another order. Without placeholders the list is empty and the Spanish text
        // comes back as stored.
        for (const PhrasePlaceholder& group : entry.groups) slots = std::max(slots, group.position);
        std::vector<PhraseArgument> arguments(static_cast<std::size_t>(slots), PhraseArgument(std::string()));
        for (std::size_t k = 1; k <= entry.groups.size(); ++k) {
            const PhrasePlaceholder& group = entry.groups[k - 1];
            const auto index = static_cast<int32_t>(k);
            if (matcher->start(index, status) < 0 || U_FAILURE(status)) {
                // ICU calls do nothing while status holds an error, so it is cleared for the next
                // group; this slot stays an empty text.
                status = U_ZERO_ERROR;
                continue;
            }
            if (group.position < 1 || group.position > slots) continue;
            const std::string captured = unicodetext::toUtf8(matcher->group(index, status));
            if (U_FAILURE(status)) {
                status = U_ZERO_ERROR;
                continue;
            }
            PhraseArgument& slot = arguments[static_cast<std::size_t>(group.position - 1)];
            if (group.conversion == 'd') slot = PhraseArgument(integerOrZero(captured));
            else slot = PhraseArgument(captured);
        }
        return entry.phrase.text(arguments, Language::spanish);
    }
    return std::nullopt;
}

template <Catalogue Case>
void appendEvery(std::vector<NamedPhrase>& out) {
    for (const auto& row : catalogue::entries<Case>())
        out.push_back({std::string(CatalogueTraits<Case>::name) + "." + std::string(row.id), row.phrase});
}

}  // namespace

std::string localize(std::string_view message, Language language) {
    if (language == Language::english || message.empty()) return std::string(message);
    // Comes before the split because a template may itself contain the separator.
    if (auto whole = translateWhole(message)) return *whole;

    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t at = message.find(separator, from);
        if (at == std::string_view::npos) {
            parts.push_back(message.substr(from));
            break;
        }
        parts.push_back(message.substr(from, at - from));
        from = at + separator.size();
    }
    if (parts.size() < 2) return std::string(message);

    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        // Parts are independent: if only the first of two is recognised, the result is that part
        // in Spanish, the separator and the second part unchanged.
        if (auto translated = translateWhole(parts[i])) out += *translated;
        else out += parts[i];
    }
    return out;
}

// Copies the phrases afresh on each call; localize itself draws on the Sentence rows alone.
std::vector<NamedPhrase> everyPhrase() {
    std::vector<NamedPhrase> all;
    appendEvery<Chrome>(all);
    appendEvery<Presented>(all);
    appendEvery<Sentence>(all);
    return all;
}

}  // namespace zendry::phrasebook
