/*
 * Converts between UTF-8 and ICU's UTF-16 strings, and checks, escapes, counts, splits and trims
 * text on top of that. Functions that need an ICU service pass their bytes through toUnicode() and
 * bring results back with toUtf8(), while validation and trimming walk the UTF-8 bytes in place.
 * When ICU can't supply a service, the callers get a coarser answer instead of an error. No state
 * is kept between calls.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include "core/text/UnicodeText.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>

namespace zendry::unicodetext {

icu::UnicodeString toUnicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    // toUTF8String() appends to its target, so `out` has to start empty.
    text.toUTF8String(out);
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto n = static_cast<int32_t>(bytes.size());
    // ICU counts in int32_t. A size that does not survive the cast is reported as invalid; without
    // this test 4,294,967,301 bytes would become n = 5 and only the first five would be checked.
    if (static_cast<size_t>(n) != bytes.size()) return false;
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        // U8_NEXT moves `i` past the sequence itself, which is why the loop header has no
        // increment, and sets `c` negative for an ill-formed one.
        U8_NEXT(b, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string showable(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    return toUtf8(toUnicode(bytes));
}

std::string escapedPattern(std::string_view literal) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Twice the length covers a literal made of punctuation; white space takes six characters
    // each, and the string then grows by itself.
    out.reserve(literal.size() * 2);
    for (char c : literal) {
        const auto u = static_cast<unsigned char>(c);
        // A space becomes \x{20} and a tab \x{09}, so the pattern still matches them when white
        // space in patterns is being ignored.
        if (u == ' ' || (u >= '\t' && u <= '\r')) {
            out += "\\x{";
            out += hex[u >> 4];
            out += hex[u & 0xF];
            out += '}';
        } else if ((u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') ||
                   (u >= '{' && u <= '~')) {
            out += '\\';
            out += c;
        } else {
            // Letters and digits must stay bare, since a backslash would give them a meaning (\d,
            // \b). Bytes from 0x80 up also pass through, which keeps multi-byte characters whole.
            out += c;
        }
    }
    return out;
}

std::size_t graphemeCount(std::string_view utf8) {
    if (utf8.empty()) return 0;
    const icu::UnicodeString text = toUnicode(utf8);
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the result independent of the user's language settings.
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) return static_cast<std::size_t>(text.countChar32());
    breaks->setText(text);
    std::size_t count = 0;
    // The iterator starts at boundary 0, so each next() marks the end of one cluster: "e" plus a
    // combining accent gives 2, then DONE, and counts as one.
    for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) ++count;
    return count;
}

std::size_t nfdUtf8Length(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !nfd) return utf8.size();
    // A precomposed "é" is two bytes in UTF-8 but three once split into "e" and U+0301.
    const icu::UnicodeString decomposed = nfd->normalize(toUnicode(utf8), status);
    if (U_FAILURE(status)) return utf8.size();
    return toUtf8(decomposed).size();
}

}  // namespace zendry::unicodetext

namespace zendry::unicodetext {

std::vector<std::string> graphemeClusters(std::string_view utf8) {
    std::vector<std::string> out;
    const icu::UnicodeString text = toUnicode(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        out.push_back(std::string(utf8));
        return out;
    }
    // The iterator refers to `text` rather than copying it, so `text` must outlive it and stay
    // unchanged.
    breaks->setText(text);
    // Boundaries are UTF-16 offsets into `text`, not byte offsets into `utf8`. Empty input has no
    // second boundary and gives an empty list.
    for (int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next())
        out.push_back(toUtf8(icu::UnicodeString(text, start, end - start)));
    return out;
}

}  // namespace zendry::unicodetext

namespace zendry::unicodetext {

// The result is a view into the caller's bytes, so it lives no longer than they do.
std::string_view trimmed(std::string_view text, bool (*strip)(int32_t codePoint)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        // The step is made on a copy, because U8_NEXT advances before `strip` has decided whether
        // the character goes.
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !strip(c)) break;
        start = next;
    }
    int32_t end = length;
    // Stopping at `start` keeps this pass out of what the first one removed; if everything was
    // stripped, the loop does not run and the view is empty.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !strip(c)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::string_view trimmedWhiteSpace(std::string_view text) {
    // The lambda captures nothing, so it converts to the plain function pointer that trimmed()
    // takes.
    return trimmed(text, [](int32_t c) { return static_cast<bool>(u_isUWhiteSpace(c)); });
}

}  // namespace zendry::unicodetext
