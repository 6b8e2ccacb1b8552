/*
 * Sorts failure messages by comparing them with known sentence forms, then decides what to show or
 * to report. Sentences written for people pass through shown as they are and everything else
 * becomes one of two fallback sentences, while feedbackSentence gives back the matched form with
 * its free text masked. Both rest on Template, which turns a form with placeholders into a regular
 * expression and rebuilds the message from the literal parts. The internal forms come from the
 * error table, so a row's text and its transient flag decide how a message that arrives as text is
 * treated.
 */
#include "core/sentences/ErrorFallback.hpp"

#include <memory>

#include <unicode/regex.h>

#include "base/ErrorCode.hpp"
#include "core/sentences/Refusals.hpp"
#include "core/text/Sentence.hpp"
#include "core/text/UnicodeText.hpp"

namespace zendry::errorfallback {

namespace {

constexpr std::string_view digitsSlot = "{n}";
constexpr std::string_view textSlot = "{…}";
constexpr std::string_view ellipsis = "…";

bool anyMatches(const std::vector<std::string>& templates, std::string_view message) {
    for (const std::string& text : templates)
        if (Template(text).matches(message)) return true;
    return false;
}

std::optional<std::string> firstMatch(const std::vector<std::string>& templates, std::string_view message) {
    for (const std::string& text : templates)
        if (auto reported = Template(text).matches(message)) return reported;
    return std::nullopt;
}

// The texts of the error table's transient rows, or of the others, in the table's order.
std::vector<std::string> tableTexts(bool transient) {
    std::vector<std::string> texts;
    for (const ErrorCodeEntry& row : errorcode::table)
        if (row.transient == transient) texts.emplace_back(row.text);
    return texts;
}

struct InternalMatch {
    ErrorCode code;
    std::string reported;
};

// A message that arrived as text (a result file's, a job's detail) read back to its code: the first row of
// the table whose text has the message's form.
std::optional<InternalMatch> internalMatch(std::string_view message) {
    // When two texts can match one message the earlier row gives the code, so a row with a wide
    // "{…}" belongs after the narrower ones.
    for (const ErrorCodeEntry& row : errorcode::table)
        if (auto reported = Template(std::string(row.text)).matches(message)) return InternalMatch{row.code, *reported};
    return std::nullopt;
}

}  // namespace

const std::string& transient() { return sentence::english(Sentence::transient); }
const std::string& deterministic() { return sentence::english(Sentence::deterministic); }

const std::vector<std::string>& transientMessages() {
    static const std::vector<std::string> messages = tableTexts(true);
    return messages;
}

const std::vector<std::string>& deterministicMessages() {
    static const std::vector<std::string> messages = tableTexts(false);
    return messages;
}

std::vector<std::string> internalMessages() {
    std::vector<std::string> all = transientMessages();
    all.insert(all.end(), deterministicMessages().begin(), deterministicMessages().end());
    return all;
}

const std::vector<std::string>& humanMessages() {
    // The two fallback sentences are listed as well, so text that has already been through shown
    // passes a second time unchanged.
    static const std::vector<std::string> messages{
        sentence::english(Sentence::notMadeYet),
        sentence::english(Sentence::animatedAndMultiImage),
        sentence::english(Sentence::notASupportedImage),
        sentence::english(Sentence::originalPreserved),
        sentence::english(Sentence::canceled),
        "Zendry couldn't make a private work folder in {…}. Your original is safe.",
        transient(),
        deterministic(),
    };
    return messages;
}

// With the form "Page {n} of {…}", the message "Page 12 of a.pdf" is tested against ^Page ([0-9]+)
// of (.+)$, escaping aside, and comes back as "Page 12 of …".
std::optional<std::string> Template::matches(std::string_view message) const {
    if (text.find('{') == std::string::npos) {
        if (message == text) return text;
        return std::nullopt;
    }
    // An anchored expression with one capture per placeholder, and the literal parts kept aside.
    std::string pattern = "^";
    struct Part {
        std::string literal;
        // True for "{n}", false for "{…}".
        std::optional<bool> digits;  // the placeholder after the literal, when there is one
    };
    std::vector<Part> parts;
    std::string_view rest = text;
    while (true) {
        const std::size_t atDigits = rest.find(digitsSlot);
        const std::size_t atText = rest.find(textSlot);
        // npos is the largest value of its type, so the minimum is the nearer slot, or npos when
        // neither is left. A lone "{" simply stays in the literal text.
        const std::size_t at = std::min(atDigits, atText);
        if (at == std::string_view::npos) {
            pattern += unicodetext::escapedPattern(rest) + "$";
            parts.push_back({std::string(rest), std::nullopt});
            break;
        }
        const bool isDigits = at == atDigits;
        pattern += unicodetext::escapedPattern(rest.substr(0, at)) + (isDigits ? "([0-9]+)" : "(.+)");
        parts.push_back({std::string(rest.substr(0, at)), isDigits});
        rest.remove_prefix(at + (isDigits ? digitsSlot.size() : textSlot.size()));
    }

    UErrorCode status = U_ZERO_ERROR;
    // DOTALL lets the text behind "{…}" run over line breaks. A pattern that fails to compile
    // counts as no match.
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(unicodetext::toUnicode(pattern), UREGEX_DOTALL, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    // The matcher refers to this string without copying it, so it has to live as long as the
    // matcher does.
    const icu::UnicodeString input = unicodetext::toUnicode(message);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;

    std::string reported;
    int32_t group = 0;
    for (const Part& part : parts) {
        reported += part.literal;
        if (!part.digits) continue;
        // Groups count from 1 and each placeholder made one, so the counter keeps step with the
        // parts.
        ++group;
        // The captured text is not even read here, which keeps it out of the result.
        if (!*part.digits) {
            reported += ellipsis;
            continue;
        }
        UErrorCode groupStatus = U_ZERO_ERROR;
        const icu::UnicodeString digits = matcher->group(group, groupStatus);
        reported += U_SUCCESS(groupStatus) ? unicodetext::toUtf8(digits) : std::string(ellipsis);
    }
    return reported;
}

std::string Template::normalized() const {
    std::string out = text;
    // The search resumes two bytes on, just behind the "{}" written in place of the slot: "a {n} b
    // {n}" becomes "a {} b {}".
    for (std::string_view slot : {digitsSlot, textSlot})
        for (std::size_t at = out.find(slot); at != std::string::npos; at = out.find(slot, at + 2))
            out.replace(at, slot.size(), "{}");
    return out;
}

// Only the presence of a refusal's feedback form counts here. A refusal that names a colour
// profile is therefore shown in full, although its reported form is masked.
bool isHuman(std::string_view message) {
    return refusals::feedbackSentence(message).has_value() || anyMatches(humanMessages(), message);
}

std::optional<ErrorCode> internalCode(std::string_view message) {
    if (auto match = internalMatch(message)) return match->code;
    return std::nullopt;
}

const std::string& shown(ErrorCode code) {
    return errorcode::isTransient(code) ? transient() : deterministic();
}

std::string shown(std::string_view message) {
    // People's sentences are tested before the error table, so a message that fits both is shown
    // as it is.
    if (isHuman(message)) return std::string(message);
    if (const auto code = internalCode(message)) return shown(*code);
    // Everything neither written for people nor a known failure counts as transient.
    return transient();
}

Job presented(Job job) {
    // An empty detail stays empty instead of turning into the transient sentence.
    if ((job.state == JobState::skipped || job.state == JobState::failed) && !job.detail.empty())
        job.detail = shown(job.detail);
    return job;
}

std::optional<std::string> feedbackSentence(std::string_view message) {
    if (auto reported = refusals::feedbackSentence(message)) return reported;
    // The table comes before humanMessages here, the other way round than in shown; a match in
    // either gives the masked form.
    if (auto match = internalMatch(message)) return std::move(match->reported);
    return firstMatch(humanMessages(), message);
}

}  // namespace zendry::errorfallback
