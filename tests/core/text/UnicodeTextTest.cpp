/*
 * Checks pattern escaping by compiling the escaped text with ICU and matching it against the text
 * it came from, then checks character counts, decomposed byte lengths and a UTF-8 round trip
 * against fixed values.
 */
#include "core/text/UnicodeText.hpp"

#include <memory>

#include <gtest/gtest.h>
#include <unicode/regex.h>

namespace zendry {
namespace {

bool wholeMatch(const std::string& pattern, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(unicodetext::toUnicode("^" + pattern + "$"), UREGEX_DOTALL, status));
    // A failed compile reads as no match, so the EXPECT_TRUE on each literal's pattern also shows
    // that it compiled.
    if (U_FAILURE(status)) return false;
    // ICU's matcher refers to this string without copying it, so it has to be a named local that
    // outlives the matcher.
    const icu::UnicodeString input = unicodetext::toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    return U_SUCCESS(status) && matcher->matches(status) && U_SUCCESS(status);
}

TEST(UnicodeTextTest, EscapedPatternMatchesOnlyItsLiteral) {
    const std::string literals[] = {
        R"(!"#$%&'()*+,-./:;<=>?@[\]^_`{|}~)",
        "a \\E b \\Q c",
        "tab\there\nnew line\r\f\v",
        "Could not start {…}. (×2) · ñ",
        "",
    };
    for (const std::string& literal : literals) {
        const std::string pattern = unicodetext::escapedPattern(literal);
        EXPECT_TRUE(wholeMatch(pattern, literal)) << pattern;
        EXPECT_FALSE(wholeMatch(pattern, literal + "x")) << pattern;
    }
    EXPECT_FALSE(wholeMatch(unicodetext::escapedPattern("a.c"), "abc"));
    // The space becomes \x{20} and the underscore gains a backslash, while letters and digits stay
    // bare.
    EXPECT_EQ(unicodetext::escapedPattern("abc 1_2"), "abc\\x{20}1\\_2");
}

TEST(UnicodeTextTest, CountsUserPerceivedCharactersAndDecomposedBytes) {
    EXPECT_EQ(unicodetext::graphemeCount(""), 0u);
    EXPECT_EQ(unicodetext::graphemeCount("abc"), 3u);
    EXPECT_EQ(unicodetext::graphemeCount("e\u0301"), 1u);
    EXPECT_EQ(unicodetext::graphemeCount("\U0001F1EA\U0001F1F8"), 1u);
    EXPECT_EQ(unicodetext::graphemeCount("(…)"), 3u);
    // U+00E9 decomposes into e (one byte) and U+0301 (two bytes), hence 3.
    EXPECT_EQ(unicodetext::nfdUtf8Length("\u00E9"), 3u);
    EXPECT_EQ(unicodetext::nfdUtf8Length("abc"), 3u);
    EXPECT_EQ(unicodetext::toUtf8(unicodetext::toUnicode("ñ·×")), "ñ·×");
}

}  // namespace
}  // namespace zendry
