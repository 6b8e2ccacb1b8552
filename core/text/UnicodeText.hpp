#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

namespace zendry::unicodetext {

// UTF-8 <-> ICU's UTF-16 strings. Invalid UTF-8 becomes U+FFFD rather than failing.
icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& text);

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms, nothing beyond U+10FFFF).
bool isValidUtf8(std::string_view bytes);
// The bytes as valid UTF-8 for showing: unchanged when they already are, else with U+FFFD for each
// ill-formed sequence (a Linux file name is bytes and may be anything).
std::string showable(std::string_view bytes);

// A regular-expression pattern (ICU syntax) that matches `literal` exactly. Every ASCII punctuation
// character is escaped with a backslash and every ASCII white-space character is written as \x{..};
// everything else stands for itself. (\Q...\E is not used: it breaks on a literal "\E".)
std::string escapedPattern(std::string_view literal);

// User-perceived characters (extended grapheme clusters), as ICU's character break iterator finds them.
std::size_t graphemeCount(std::string_view utf8);

// Bytes of the text in UTF-8 after canonical decomposition (NFD), the way the file system counts names.
std::size_t nfdUtf8Length(std::string_view utf8);

}  // namespace zendry::unicodetext

namespace zendry::unicodetext {
// The text split into user-perceived characters (extended grapheme clusters), each as UTF-8.
std::vector<std::string> graphemeClusters(std::string_view utf8);
}  // namespace zendry::unicodetext

namespace zendry::unicodetext {
// The text without the characters that `strip` accepts at either end, stepping by whole code points;
// invalid UTF-8 stops the trimming where it stands.
std::string_view trimmed(std::string_view utf8, bool (*strip)(int32_t codePoint));
// Without Unicode white space (line breaks included) at either end.
std::string_view trimmedWhiteSpace(std::string_view utf8);
}  // namespace zendry::unicodetext
