/*
 * Takes feedback as it was typed, checks it, and turns it into either a JSON report or a mailto
 * link. `wire` trims the texts and leaves out an empty email and diagnostics the user did not
 * include, and `body` encodes that record. `mailURL` builds its text from the draft itself, under
 * the same trimming and the same diagnostics switch. Neither output runs `problem`, so a caller
 * has to ask it first. A last error is filtered once, when Diagnostics is constructed, and both
 * outputs rely on that.
 */
#include "core/presentation/FeedbackDraft.hpp"

#include "core/jobs/StrictJson.hpp"
#include "core/presentation/ProductAddresses.hpp"
#include "core/sentences/ErrorFallback.hpp"
#include "core/text/Phrase.hpp"
#include "core/text/UnicodeText.hpp"
#include "platform/system/MachineDescription.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zendry {

namespace {

const Phrase bugTitle{"Something's wrong", "Algo anda mal"};
const Phrase ideaTitle{"An idea", "Una idea"};
const Phrase otherTitle{"Something else", "Otra cosa"};
const Phrase writeFirst{"Write a few words first.", "Escribe unas palabras primero."};
const Phrase tooLong{"Please keep it under 5,000 characters.", "Por favor, usa menos de 5000 caracteres."};
const Phrase badEmail{"That email doesn't look right.", "Ese correo no parece correcto."};
const Phrase landed{"Thanks, it landed.", "Gracias, nos lleg\u00F3."};
// Begins with a space because `thanks` appends it straight after the `landed` sentence.
const Phrase willReply{" We'll reply by email.", " Te responderemos por correo."};

constexpr size_t lastErrorLimit = 300;  // characters

// Each code point of valid UTF-8 in turn; invalid bytes come as negative values.
template <class Visit>
void eachCodePoint(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // The loop header has no increment because U8_NEXT itself moves i past the bytes it read,
    // malformed ones included, so the loop always ends.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        visit(c);
    }
}

// Without white space and line breaks (every Unicode white-space character) at either end.
std::string_view trimmed(std::string_view text) { return unicodetext::trimmedWhiteSpace(text); }

}  // namespace

// Text within the limit comes back unchanged; longer text is cut at a grapheme boundary, so a
// letter keeps its combining marks. With limit 1, "e" plus a combining accent plus "x" has its
// first boundary at UTF-16 offset 2, and the accented letter survives whole.
std::string feedbackdraft::firstCharacters(const std::string& text, size_t limit) {
    if (unicodetext::graphemeCount(text) <= limit) return text;
    const icu::UnicodeString unicode = unicodetext::toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the cut counts UTF-16 units instead of graphemes.
    if (U_FAILURE(status)) return unicodetext::toUtf8(unicode.tempSubString(0, static_cast<int32_t>(limit)));
    characters->setText(unicode);
    // `end` holds the last boundary reached, so a limit of 0 yields an empty string and running
    // out of boundaries keeps everything.
    int32_t end = characters->first();
    for (size_t i = 0; i < limit; ++i) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    return unicodetext::toUtf8(unicode.tempSubString(0, end));
}

namespace {

nlohmann::ordered_json diagnosticsObject(const Diagnostics& d) {
    // Keys in sorted order; the encoder keeps the order of insertion.
    nlohmann::ordered_json object;
    object["build"] = d.build();
    // An absent error leaves the key out instead of writing null.
    if (d.lastError()) object["lastError"] = *d.lastError();
    object["macOS"] = d.macOS();
    object["model"] = d.model();
    object["version"] = d.version();
    return object;
}

}  // namespace

namespace feedbackkind {

std::string rawValue(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::bug: return "bug";
        case FeedbackKind::idea: return "idea";
        case FeedbackKind::other: return "other";
    }
    // Reached only by a value outside the enumerators, which then counts as "other".
    return "other";
}

// Searches through `rawValue`, so the two directions cannot drift apart. The match is exact and
// case-sensitive, and an unknown word gives nullopt.
std::optional<FeedbackKind> fromRawValue(std::string_view raw) {
    for (FeedbackKind kind : allCases)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string title(FeedbackKind kind, Language language) {
    switch (kind) {
        case FeedbackKind::bug: return bugTitle.text(language);
        case FeedbackKind::idea: return ideaTitle.text(language);
        case FeedbackKind::other: return otherTitle.text(language);
    }
    return otherTitle.text(language);
}

}  // namespace feedbackkind

Diagnostics::Diagnostics(std::string version, std::string build, std::string macOS, std::string model,
                         std::optional<std::string> lastError)
    : version_(std::move(version)), build_(std::move(build)), macOS_(std::move(macOS)), model_(std::move(model)) {
    if (!lastError) return;
    // When the catalogue has no sentence for the error, lastError_ stays empty and the original
    // text is dropped.
    if (auto catalogued = errorfallback::feedbackSentence(*lastError))
        lastError_ = feedbackdraft::firstCharacters(*catalogued, lastErrorLimit);
}

Diagnostics Diagnostics::ofThisMachine(std::string version, std::string build, std::optional<std::string> lastError) {
    return Diagnostics(std::move(version), std::move(build), platform::machinedescription::systemName(),
                       platform::machinedescription::hardwareModel(), std::move(lastError));
}

std::string Diagnostics::line() const {
    // The system value names itself ("Debian GNU/Linux 12 (bookworm)"), so it takes no label of its own.
    return "Zendry " + version_ + " (" + build_ + ") \u00B7 " + macOS_ + " \u00B7 " + model_;
}

const std::string& FeedbackDraft::endpoint() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::string address = std::string(productaddresses::webOrigin) + "/api/feedback";
    return address;
}

const std::string& FeedbackDraft::recipient() {
    static const std::string address(productaddresses::feedbackMailbox);
    return address;
}

FeedbackDraft::Wire FeedbackDraft::wire() const {
    Wire w{kind, std::string(trimmed(message)), std::nullopt, std::nullopt};
    // An email of nothing but white space counts as none given.
    if (const auto address = trimmed(email); !address.empty()) w.email = std::string(address);
    if (includeDiagnostics) w.diagnostics = diagnostics;
    return w;
}

// Only the first problem found is returned, in the order empty message, length, address. An empty
// email is no problem, since the address is optional.
std::optional<std::string> FeedbackDraft::problem(Language language) const {
    if (trimmed(message).empty()) return writeFirst.text(language);
    // The length counts the text as typed, spaces included.
    if (unicodetext::graphemeCount(message) > static_cast<size_t>(maximumMessage)) return tooLong.text(language);
    const std::string_view address = trimmed(email);
    if (address.empty()) return std::nullopt;
    if (!feedbackdraft::isPlausibleAddress(address)) return badEmail.text(language);
    return std::nullopt;
}

std::string FeedbackDraft::thanks(Language language) const {
    std::string sentence = landed.text(language);
    // Promises a reply for whatever non-blank address is there, without checking its form; that is
    // left to `problem`.
    if (!trimmed(email).empty()) sentence += willReply.text(language);
    return sentence;
}

std::string FeedbackDraft::body() const {
    const Wire w = wire();
    // Keys are inserted in alphabetical order because ordered_json writes them as inserted; a new
    // key has to go in at its sorted place.
    nlohmann::ordered_json report;
    if (w.diagnostics) report["diagnostics"] = diagnosticsObject(*w.diagnostics);
    if (w.email) report["email"] = *w.email;
    report["kind"] = feedbackkind::rawValue(w.kind);
    report["message"] = w.message;
    return strictjson::dump(report);
}

// The typed email is not part of the link; only the message and, when included, the diagnostics
// are.
std::string FeedbackDraft::mailURL() const {
    std::string text(trimmed(message));
    if (includeDiagnostics) {
        text += "\n\n\u2014\n" + diagnostics.line();
        if (diagnostics.lastError()) text += "\nLast error: " + *diagnostics.lastError();
    }
    // The subject is English whatever the user's language: the mailbox is read in English.
    const std::string subject = "Zendry feedback: " + feedbackkind::title(kind, Language::english);
    // Subject and body are encoded separately, so a "&" or "?" typed in the message cannot end its
    // field or start another.
    return "mailto:" + recipient() + "?subject=" + feedbackdraft::percentEncoded(subject) +
           "&body=" + feedbackdraft::percentEncoded(text);
}

namespace feedbackdraft {

bool isPlausibleAddress(std::string_view address) {
    const size_t at = address.find('@');
    if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    if (local.empty()) return false;
    // The search for a dot has to come first: it also refuses an empty domain, on which front()
    // and back() would be undefined.
    if (domain.find('.') == std::string_view::npos || domain.front() == '.' || domain.back() == '.') return false;
    bool space = false;
    // The visitor cannot stop the walk, so the flag stays set once white space is seen. Negative
    // values stand for invalid bytes and are not looked up.
    eachCodePoint(address, [&](UChar32 c) { space = space || (c >= 0 && u_isUWhiteSpace(c)); });
    if (space) return false;
    return unicodetext::graphemeCount(address) < 255;
}

std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Three output bytes for each input byte is the worst case, so the string never has to grow.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Plain char may be signed; without the cast, a byte above 0x7F could give a negative
        // index into `hex`.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            // High half first, then low: "ó" is the bytes C3 B3 and becomes %C3%B3, and a space
            // becomes %20, not "+".
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace feedbackdraft
}  // namespace zendry
