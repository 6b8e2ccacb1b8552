/*
 * Pins down how a bilingual template is filled and how its placeholders are read. Filling picks
 * the template by language and replaces placeholders by position, so each language can put the
 * same arguments in its own order. The placeholder list gives the position and the final
 * conversion letter of each one, which the catalogue tests rely on to compare the two languages.
 */
#include "core/text/Phrase.hpp"

#include <gtest/gtest.h>

namespace zendry {
namespace {

TEST(PhraseTest, WithoutArgumentsTheTemplateIsUntouched) {
    const Phrase zoom{"100 %", "100 %"};
    EXPECT_EQ(zoom.text(Language::english), "100 %");
    // Without arguments, %% stays two characters. With arguments it shrinks to one, as in the
    // "%ld%% done" case below, where 40 gives "40% done", so the same template reads differently
    // depending on whether it is filled.
    const Phrase doubled{"50%% and %@", "50%% y %@"};
    EXPECT_EQ(doubled.text(Language::spanish), "50%% y %@");
    EXPECT_EQ(doubled.text({}, Language::english), "50%% and %@");
}

TEST(PhraseTest, FillsPlaceholdersWithoutLocaleOrGrouping) {
    struct Case {
        Phrase phrase;
        std::vector<PhraseArgument> arguments;
        Language language;
        const char* expected;
    };
    // The negative value does not fit in 32 bits, so it shows that numbers keep their full 64-bit
    // range.
    const Case cases[] = {
        {{"from %@", "original: %@"}, {"1.2 MB"}, Language::english, "from 1.2 MB"},
        {{"from %@", "original: %@"}, {"1.2 MB"}, Language::spanish, "original: 1.2 MB"},
        {{"%1$@ %2$@: %3$@", "%2$@ %1$@: %3$@"}, {"WebP", "copy", "120 KB"}, Language::english, "WebP copy: 120 KB"},
        {{"%1$@ %2$@: %3$@", "%2$@ %1$@: %3$@"}, {"WebP", "copia", "120 KB"}, Language::spanish, "copia WebP: 120 KB"},
        {{"%ld files", "%ld archivos"}, {20000}, Language::english, "20000 files"},
        {{"%ld files", "%ld archivos"}, {int64_t{-9'000'000'000}}, Language::english, "-9000000000 files"},
        {{"%1$ld of %2$ld done · waiting: %3$@", ""}, {3, 7, "space"}, Language::english, "3 of 7 done · waiting: space"},
        {{"%ld%% done", ""}, {40}, Language::english, "40% done"},
        // Arguments the template does not use are ignored.
        {{"%1$ld and %5$ld", ""}, {1, 2, "three", 4, 5}, Language::english, "1 and 5"},
        // A placeholder without its argument is left as written.
        {{"%@ and %@", ""}, {"one"}, Language::english, "one and %@"},
        {{"%3$ld!", ""}, {1}, Language::english, "%3$ld!"},
        // Text and numbers are written as given whatever the conversion says.
        {{"[%ld] [%@]", ""}, {"x", 2}, Language::english, "[x] [2]"},
        // A lone "%" that starts no placeholder stays.
        {{"%q %@", ""}, {"a"}, Language::english, "%q a"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.phrase.text(c.arguments, c.language), c.expected) << c.phrase.english;
}

TEST(PhraseTest, PlaceholdersInTheOrderTheyStand) {
    using P = PhrasePlaceholder;
    struct Case {
        const char* text;
        std::vector<P> expected;
    };
    // Length letters are dropped, so %ld and %lld both report 'd'. The running count moves on only
    // for placeholders without a usable number: in "%2$@ %@" the first is 2 and the second is
    // still 1.
    const Case cases[] = {
        {"%ld files", {{1, 'd'}}},
        {"%1$@ %2$@: %3$@", {{1, '@'}, {2, '@'}, {3, '@'}}},
        {"%@ and %@", {{1, '@'}, {2, '@'}}},
        {"100%% of %@", {{1, '@'}}},
        {"%2$@ %@", {{2, '@'}, {1, '@'}}},
        {"%1$ld × %2$ld, %4$@ %5$ld", {{1, 'd'}, {2, 'd'}, {4, '@'}, {5, 'd'}}},
        {"%lld %s %f", {{1, 'd'}, {2, 's'}, {3, 'f'}}},
        {"no placeholders, 100 %", {}},
        // A position too large for 64 bits falls back to the running count.
        {"%99999999999999999999$@ %@", {{1, '@'}, {2, '@'}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Phrase::placeholders(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace zendry
