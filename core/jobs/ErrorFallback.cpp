/*
 * Sorts job error messages by comparing them with sentence templates, and gives back either a
 * sentence for display or a reduced form for feedback. Template matching runs through
 * Template::matches, which returns nullopt on a miss and otherwise the message with its free text
 * cut to an ellipsis. shown keeps human sentences word for word and swaps the rest for one of two
 * general sentences, while feedbackSentence hands out the reduced form. The three static lists are
 * built on first use and do not change after that.
 */
#include "core/jobs/ErrorFallback.hpp"

#include <memory>

#include <unicode/regex.h>

#include "core/jobs/Refusals.hpp"
#include "core/text/Sentence.hpp"
#include "core/text/UnicodeText.hpp"

namespace zendry::errorfallback {

namespace {

// {n} takes one or more ASCII digits, {…} one or more characters of any sort, line breaks
// included.
constexpr std::string_view digitsSlot = "{n}";
constexpr std::string_view textSlot = "{…}";
constexpr std::string_view ellipsis = "…";

bool anyMatches(const std::vector<std::string>& templates, std::string_view message) {
    for (const std::string& text : templates)
        if (Template(text).matches(message)) return true;
    return false;
}

// List order decides when several templates fit: the first hit is returned, already in its reduced
// form.
std::optional<std::string> firstMatch(const std::vector<std::string>& templates, std::string_view message) {
    for (const std::string& text : templates)
        if (auto reported = Template(text).matches(message)) return reported;
    return std::nullopt;
}

}  // namespace

const std::string& transient() { return sentence::english(Sentence::transient); }
const std::string& deterministic() { return sentence::english(Sentence::deterministic); }

// shown does not consult this list, because a message found nowhere gets the transient sentence as
// well. An entry matters to feedbackSentence, which would return nullopt without it, and to
// internalMessages.
const std::vector<std::string>& transientMessages() {
    static const std::vector<std::string> messages{
        "Required codec {…} is unavailable.",
        "Could not start {…}.",
        "Codec exited unexpectedly.",
        "Image encoder unavailable.",
        "JPEG encoder unavailable.",
        "Image encoding failed.",
        "JPEG encoding failed.",
        "Could not allocate the image buffer.",
        "Transparency validation could not allocate its image buffer.",
        "Could not stage the decoded JPEG.",
        "Could not stage the full-frame JPEG comparison.",
        "No sRGB color space.",
        "Could not write the full-frame JPEG comparison.",
        "Could not stage the decoded HEIC.",
        "Could not stage the upright image.",
        "Could not stage pixels for the encoder.",
        "Could not prepare the private working copy.",
        "Expected request and result paths",
        "Could not set file size limit",
        "Invalid request",
        "Unsupported protocol",
        "The parent app has exited",
        "Worker launch failed: {…}",
        "The compression worker stopped unexpectedly. Your original is safe.",
        "Invalid worker response.",
        "Invalid compression result.",
    };
    return messages;
}

// A check failure left out of this list would change what shown returns: the transient sentence in
// place of the deterministic one.
const std::vector<std::string>& deterministicMessages() {
    static const std::vector<std::string> messages{
        "Transparency changed beyond the allowed quality limit.",
        "The compressed image differed too much from the original.",
        "Output image validation failed.",
        "Lossless PNG optimization changed transparency.",
        "WebP encoding changed transparency.",
        "AVIF encoding changed transparency.",
        "Encoder produced an empty file.",
        "No Balanced-next ladder for this format.",
        "The pinned butteraugli_main is unavailable.",
        "The pinned ssimulacra2 is unavailable.",
        "Could not verify PDF document features.",
        "Could not verify PDF object structure.",
        "Missing PDF stream proof.",
        "Invalid PDF stream proof.",
        "AVIF color normalization failed.",
        "Gray reference decode has unequal channels.",
        "Could not normalize the full-frame JPEG comparison.",
        "Could not turn this image upright.",
        "Could not read this image's colors.",
        "jpegli prototype accepts a one-frame JPEG.",
    };
    return messages;
}

// Builds a new vector on each call, transient entries first, so a caller can change it without
// touching the static lists.
std::vector<std::string> internalMessages() {
    std::vector<std::string> all = transientMessages();
    all.insert(all.end(), deterministicMessages().begin(), deterministicMessages().end());
    return all;
}

// The two general sentences are listed too, so a detail that shown has already replaced is kept
// when it comes through again.
const std::vector<std::string>& humanMessages() {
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

// Rebuilds the template with the message's digits filled in, but with … for free text. For "Worker
// launch failed: {…}" and the message "Worker launch failed: timeout", the parts are that literal
// with digits false, then an empty literal with no placeholder, and the result is "Worker launch
// failed: …". With nothing after the colon and space there is no match, as {…} needs at least one
// character.
std::optional<std::string> Template::matches(std::string_view message) const {
    if (text.find('{') == std::string::npos) {
        if (message == text) return text;
        return std::nullopt;
    }
    // An anchored expression with one capture per placeholder, and the literal parts kept aside.
    std::string pattern = "^";
    struct Part {
        std::string literal;
        std::optional<bool> digits;  // the placeholder after the literal, when there is one
    };
    std::vector<Part> parts;
    std::string_view rest = text;
    while (true) {
        const std::size_t atDigits = rest.find(digitsSlot);
        const std::size_t atText = rest.find(textSlot);
        // npos is the largest size_t, so min picks the nearer placeholder and yields npos only
        // when neither is left.
        const std::size_t at = std::min(atDigits, atText);
        if (at == std::string_view::npos) {
            pattern += unicodetext::escapedPattern(rest) + "$";
            parts.push_back({std::string(rest), std::nullopt});
            break;
        }
        const bool isDigits = at == atDigits;
        // Literals are escaped, or the full stop in "Could not start {…}." would match any
        // character.
        pattern += unicodetext::escapedPattern(rest.substr(0, at)) + (isDigits ? "([0-9]+)" : "(.+)");
        parts.push_back({std::string(rest.substr(0, at)), isDigits});
        rest.remove_prefix(at + (isDigits ? digitsSlot.size() : textSlot.size()));
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(unicodetext::toUnicode(pattern), UREGEX_DOTALL, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    // Kept in a named variable because the ICU matcher refers to this string instead of copying
    // it; it must outlive the matcher, as must the compiled pattern.
    const icu::UnicodeString input = unicodetext::toUnicode(message);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;

    std::string reported;
    // Capture groups count from 1, group 0 being the whole match, so the number goes up before
    // each use and only for parts that have a placeholder.
    int32_t group = 0;
    for (const Part& part : parts) {
        reported += part.literal;
        if (!part.digits) continue;
        ++group;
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

// Gives both kinds of placeholder the same spelling, so templates that differ only in kind come
// out equal: "Could not start {…}." becomes "Could not start {}.".
std::string Template::normalized() const {
    std::string out = text;
    // The search resumes at + 2, just past the two-character "{}" it wrote.
    for (std::string_view slot : {digitsSlot, textSlot})
        for (std::size_t at = out.find(slot); at != std::string::npos; at = out.find(slot, at + 2))
            out.replace(at, slot.size(), "{}");
    return out;
}

bool isHuman(std::string_view message) {
    return refusals::feedbackSentence(message).has_value() || anyMatches(humanMessages(), message);
}

// The human check comes first and returns the message itself, so a real folder name in the work
// folder sentence stays visible here, while feedbackSentence would give … for it.
std::string shown(std::string_view message) {
    if (isHuman(message)) return std::string(message);
    if (anyMatches(deterministicMessages(), message)) return deterministic();
    // Everything neither written for people nor a known check failure counts as transient.
    return transient();
}

// Works on its own copy of the job. Details in other states, and empty ones, pass through
// unchanged.
Job presented(Job job) {
    if ((job.state == JobState::skipped || job.state == JobState::failed) && !job.detail.empty())
        job.detail = shown(job.detail);
    return job;
}

std::optional<std::string> feedbackSentence(std::string_view message) {
    if (auto reported = refusals::feedbackSentence(message)) return reported;
    if (auto reported = firstMatch(transientMessages(), message)) return reported;
    if (auto reported = firstMatch(deterministicMessages(), message)) return reported;
    return firstMatch(humanMessages(), message);
}

}  // namespace zendry::errorfallback
