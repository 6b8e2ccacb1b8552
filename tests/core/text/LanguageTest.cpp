/*
 * Checks how the interface language is chosen and how numbers are written in it. The choice runs
 * in two steps: environment variables become an ordered list of locale names, and the first name
 * that is English or Spanish wins, with English as the fallback. A pinned language overrides that
 * choice until the pin is removed. The remaining tests cover byte counts, percentages and
 * decimals, whose separators, spacing and rounding differ between the two languages.
 */
#include "core/text/Language.hpp"

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

namespace zendry {
namespace {

TEST(LanguageTest, RawValuesRoundTrip) {
    EXPECT_EQ(language::rawValue(Language::english), "en");
    EXPECT_EQ(language::rawValue(Language::spanish), "es");
    EXPECT_EQ(language::fromRawValue("es"), Language::spanish);
    EXPECT_EQ(language::fromRawValue("en"), Language::english);
    // Raw values must match exactly. Case and region are tolerated only by the preferred language
    // lookup tested next.
    EXPECT_EQ(language::fromRawValue("ES"), std::nullopt);
    EXPECT_EQ(language::fromRawValue("en-GB"), std::nullopt);
}

TEST(LanguageTest, FirstMatchingPreferredLanguageDecides) {
    struct Case {
        // Only the part before "-" or "_" counts, in any letter case, so "ES-mx" is Spanish but
        // "espanol" is not. Entries that match neither language are skipped.
        std::vector<std::string> list;
        Language expected;
    };
    const Case cases[] = {
        {{"fr-FR", "es-ES", "en-US"}, Language::spanish},
        {{"de-DE", "it"}, Language::english},
        {{}, Language::english},
        {{"ES-mx"}, Language::spanish},
        {{"EN_us", "es"}, Language::english},
        {{"es-419"}, Language::spanish},
        {{"espanol"}, Language::english},
        // None of these names a language, so the later entry decides.
        {{"eng", "es"}, Language::spanish},
        {{"fr-ES", "es"}, Language::spanish},
        {{"e", "", "es_MX"}, Language::spanish},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets keep an empty entry visible in the failure output.
        for (const auto& s : c.list) shown += "[" + s + "]";
        EXPECT_EQ(language::fromPreferredLanguages(c.list), c.expected) << shown;
    }
    EXPECT_EQ(language::fromLocale("es_MX"), Language::spanish);
    EXPECT_EQ(language::fromLocale("fr_FR"), Language::english);
}

TEST(LanguageTest, PreferredLanguagesComeFromTheEnvironmentInOrder) {
    struct Case {
        std::map<std::string, std::string> environment;
        // LANGUAGE is split at colons and comes first, and later variables add to the list instead
        // of being overridden. Encoding and "@" suffixes are cut off, and empty parts, "C" and
        // "POSIX" are dropped.
        std::vector<std::string> expected;
        Language language;
    };
    const Case cases[] = {
        {{{"LANG", "es_ES.UTF-8"}}, {"es_ES"}, Language::spanish},
        {{{"LANGUAGE", "fr:es_MX:en"}, {"LANG", "en_US.UTF-8"}}, {"fr", "es_MX", "en", "en_US"}, Language::spanish},
        {{{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "es"}}, {"es"}, Language::spanish},
        {{{"LANGUAGE", "::sr@latin:"}, {"LC_MESSAGES", "de_DE@euro"}}, {"sr", "de_DE"}, Language::english},
        {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "es_ES.UTF-8"}}, {"en_GB", "es_ES"}, Language::english},
        {{}, {}, Language::english},
    };
    for (const Case& c : cases) {
        // The lookup is passed in as a function, so these cases run on the map and leave the real
        // environment alone.
        const auto list = language::preferredLanguages([&](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(list, c.expected);
        EXPECT_EQ(language::fromPreferredLanguages(list), c.language);
    }
}

TEST(LanguageTest, PinOverridesThePreferredLanguageUntilRemoved) {
    // Worked out from the real environment, so the last check holds whatever locale the machine
    // uses.
    const Language preferred =
        language::fromPreferredLanguages(language::preferredLanguages([](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            return v ? std::optional<std::string>(v) : std::nullopt;
        }));
    language::pin(Language::spanish);
    EXPECT_EQ(language::current(), Language::spanish);
    language::pin(Language::english);
    EXPECT_EQ(language::current(), Language::english);
    // The pin outlasts the call that sets it, so removing it also keeps it from reaching later
    // tests in the same process.
    language::pin(std::nullopt);
    EXPECT_EQ(language::current(), preferred);
}

TEST(LanguageTest, ByteCounts) {
    struct Case {
        int64_t bytes;
        const char* english;
        const char* spanish;
    };
    // Units step by 1000. Kilobytes show no decimals, megabytes up to one and gigabytes up to two,
    // without trailing zeros. For 999,800 bytes English rounds to 1000 KB and moves up to 1 MB,
    // while Spanish stays at 1000 KB. Negative counts read as zero. Spanish groups thousands only
    // from five digits: 5000 but 12.000.
    const Case cases[] = {
        {0, "0 bytes", "0 bytes"},
        {-5, "0 bytes", "0 bytes"},
        {1, "1 byte", "1 byte"},
        {2, "2 bytes", "2 bytes"},
        {999, "999 bytes", "999 bytes"},
        {1000, "1 KB", "1 KB"},
        {1499, "1 KB", "1 KB"},
        // Spanish chooses the unit before rounding, English after it.
        {999'999, "1 MB", "1000 KB"},
        {999'800, "1 MB", "1000 KB"},
        {999'499, "999 KB", "999 KB"},
        {999'960'000, "1 GB", "1000 MB"},
        {3'000'000, "3 MB", "3 MB"},
        {1'234'567, "1.2 MB", "1,2 MB"},
        {2'500'000'000, "2.5 GB", "2,5 GB"},
        {1'234'567'890, "1.23 GB", "1,23 GB"},
        {7'000'000'000'000, "7 TB", "7 TB"},
        // Terabytes are never divided further.
        {5'000'000'000'000'000, "5,000 TB", "5000 TB"},
        {12'000'000'000'000'000, "12,000 TB", "12.000 TB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(language::byteCount(Language::english, c.bytes), c.english) << c.bytes;
        EXPECT_EQ(language::byteCount(Language::spanish, c.bytes), c.spanish) << c.bytes;
    }
}

TEST(LanguageTest, PercentAndSaving) {
    EXPECT_EQ(language::percent(Language::english, 12), "12%");
    EXPECT_EQ(language::percent(Language::spanish, 12), "12\u00A0%");
    // The sign is U+2212, not a hyphen. The escape takes exactly four hex digits, so the 37 after
    // it remains text.
    EXPECT_EQ(language::saving(Language::english, 37), "\u221237%");
    EXPECT_EQ(language::saving(Language::spanish, 12), "\u221212\u00A0%");
    // Percentages are not grouped, unlike decimals.
    EXPECT_EQ(language::percent(Language::english, 12345), "12345%");
}

TEST(LanguageTest, DecimalsUseTheLanguagesNotation) {
    // The digit count is fixed here, so trailing zeros stay, unlike in byte counts.
    EXPECT_EQ(language::decimal(Language::english, 1234.5, 2), "1,234.50");
    EXPECT_EQ(language::decimal(Language::spanish, 1234.5, 2), "1234,50");
    EXPECT_EQ(language::decimal(Language::spanish, 12345.678, 1), "12.345,7");
    EXPECT_EQ(language::decimal(Language::english, 29.97, 0), "30");
    EXPECT_EQ(language::decimal(Language::spanish, -0.5, 3), "-0,500");
    // A negative digit count acts like zero, so 2.25 becomes 2.
    EXPECT_EQ(language::decimal(Language::english, 2.25, -1), "2");
}

}  // namespace
}  // namespace zendry
