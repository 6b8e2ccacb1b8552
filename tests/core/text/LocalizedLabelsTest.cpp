/*
 * Compares the English and Spanish output of three kinds of label with exact strings: refusal
 * sentences, the titles and reasons of Alternative values, and the video percentage. The refusal
 * function receives a finished English sentence, so its Spanish result depends on that text being
 * recognised. The other two start from a value and a language, and a missing reason or fraction
 * has to stay std::nullopt instead of turning into an empty string.
 */
#include "core/text/LocalizedLabels.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/sentences/Refusals.hpp"

namespace zendry {
namespace {

constexpr Language en = Language::english;
constexpr Language es = Language::spanish;

TEST(LocalizedLabelsTest, RefusalSentences) {
    EXPECT_EQ(refusals::localized(refusals::emptyFile(), en), "This file is empty.");
    EXPECT_EQ(refusals::localized(refusals::emptyFile(), es), "Este archivo está vacío.");
    // The 250 reaches the translation only inside the English sentence, so it has to be read back
    // out of that text and placed in the Spanish one.
    EXPECT_EQ(refusals::localized(refusals::pdfTooManyPages(250), es),
              "Este PDF tiene 250 páginas. Zendry acepta hasta 100. Divídelo en partes de 100 páginas o menos y "
              "agrégalas.");
    EXPECT_EQ(refusals::localized("not a known sentence", es), "not a known sentence");
}

TEST(LocalizedLabelsTest, AlternativesInBothLanguages) {
    struct Case {
        Alternative value;
        const char* englishTitle;
        const char* spanishTitle;
        std::optional<std::string> englishReason;
        std::optional<std::string> spanishReason;
    };
    const Case cases[] = {
        {Alternative::webp, "As WebP", "Como WebP", std::nullopt, std::nullopt},
        {Alternative::jpeg, "As JPEG", "Como JPEG", "opens everywhere", "se abre en cualquier lugar"},
        {Alternative::keepEditing, "Keep Illustrator editing", "Conservar la edición de Illustrator", std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alternative::title(c.value, en), c.englishTitle);
        EXPECT_EQ(alternative::title(c.value, es), c.spanishTitle);
        EXPECT_EQ(alternative::reason(c.value, en), c.englishReason);
        EXPECT_EQ(alternative::reason(c.value, es), c.spanishReason);
        // The English labels are the job model's own.
        EXPECT_EQ(alternative::title(c.value, en), alternative::title(c.value));
        EXPECT_EQ(alternative::reason(c.value, en), alternative::reason(c.value));
    }
}

TEST(LocalizedLabelsTest, VideoProgressNeverShowsAHundred) {
    struct Case {
        std::optional<double> fraction;
        std::optional<std::string> english;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The percentage is cut down to a whole number and held between 0 and 99: 0.4567 gives 45,
    // 0.995 is 99.5 and gives 99 instead of rounding up to 100, and NaN counts as 0.
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {0.4567, "45%"}, {0.995, "99%"}, {1.0, "99%"},   {1.7, "99%"},
        {infinity, "99%"},             {0.0, "0%"},     {-0.2, "0%"},   {nan, "0%"},    {-infinity, "0%"},
        {0.0099, "0%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(videoprogress::percent(c.fraction, en), c.english) << (c.fraction ? *c.fraction : -1);
    // Spanish has a no-break space before the sign, which keeps number and sign on one line; an
    // ordinary space would fail here.
    EXPECT_EQ(videoprogress::percent(0.4567, es), "45\u00A0%");
    EXPECT_EQ(videoprogress::percent(std::nullopt, es), std::nullopt);
}

}  // namespace
}  // namespace zendry
