/*
 * Checks how a pair of formats becomes a plan to keep, convert or refuse, and when a PNG result
 * leads to the offer of another format. Plans and offers are compared as whole values built from
 * tables of cases, and user-facing sentences are compared word for word. The last test covers the
 * size at which a picture is rasterised for comparison, with a limit on width and another on pixel
 * count.
 */
#include "core/jobs/ConversionPlan.hpp"

#include <gtest/gtest.h>

#include "core/jobs/ComparisonRaster.hpp"

namespace zendry {
namespace {

using F = ImageFormat;

// The same format on both sides is an identity plan before anything else is asked, even for a grey
// HEIC with transparency. WebP and AVIF then accept the listed sources whatever the flags say. The
// source facts decide only for HEIC to JPEG.
TEST(ConversionPlanTest, PlansByTargetThenSourceFacts) {
    struct Case {
        F from, to;
        bool grey, alpha;
        ConversionPlan expected;
    };
    const Case cases[] = {
        {F::png, F::png, false, false, ConversionPlan::identity()},
        {F::jpeg, F::jpeg, false, false, ConversionPlan::identity()},
        {F::heic, F::heic, true, true, ConversionPlan::identity()},
        {F::png, F::webp, false, true, ConversionPlan::convert(F::png, F::webp)},
        {F::heic, F::avif, true, true, ConversionPlan::convert(F::heic, F::avif)},
        {F::jpeg, F::heic, false, false, ConversionPlan::refused(ConversionPlan::heicIsNotATarget())},
        {F::png, F::jpeg, false, false, ConversionPlan::refused(ConversionPlan::jpegIsNotATarget())},
        {F::webp, F::jpeg, true, true, ConversionPlan::refused(ConversionPlan::jpegIsNotATarget())},
        // Transparency is tested before greyscale.
        {F::heic, F::jpeg, true, true, ConversionPlan::refused(ConversionPlan::transparentHEICIsNotAJPEG())},
        {F::heic, F::jpeg, true, false, ConversionPlan::refused(ConversionPlan::grayscaleHEICIsNotAJPEG())},
        {F::heic, F::jpeg, false, false, ConversionPlan::convert(F::heic, F::jpeg)},
        {F::jpeg, F::png, false, false, ConversionPlan::refused(ConversionPlan::pngIsNotATarget())},
    };
    // The titles in the failure message tell which row broke, since all rows share one
    // expectation.
    for (const Case& c : cases)
        EXPECT_EQ(ConversionPlan(c.from, c.to, c.grey, c.alpha), c.expected)
            << imageformat::title(c.from) << " -> " << imageformat::title(c.to);
    // Only a refused plan carries a sentence; convert and identity both return none.
    EXPECT_EQ(ConversionPlan::convert(F::heic, F::jpeg).refusal(), std::nullopt);
    EXPECT_EQ(ConversionPlan::identity().refusal(), std::nullopt);
    EXPECT_EQ(ConversionPlan(F::png, F::heic, false, false).refusal(), ConversionPlan::heicIsNotATarget());
}

// The texts are written out in full, so any change of wording has to be made here too.
TEST(ConversionPlanTest, Sentences) {
    EXPECT_EQ(ConversionPlan::pngIsNotATarget(),
              "PNG cannot be a target yet. A PNG copy of a photograph is almost always larger than what you started "
              "with.");
    EXPECT_EQ(ConversionPlan::heicIsNotATarget(),
              "HEIC cannot be a target yet. Choose WebP or AVIF for a copy other people's devices can open.");
    EXPECT_EQ(ConversionPlan::jpegIsNotATarget(),
              "JPEG is a target only for HEIC photos. A PNG, WebP or AVIF may hold transparency a JPEG cannot, and "
              "already opens on other people's devices.");
    EXPECT_EQ(ConversionPlan::transparentHEICIsNotAJPEG(),
              "This HEIC has transparency, which a JPEG can't hold, so no JPEG copy was made.");
    EXPECT_EQ(ConversionPlan::grayscaleHEICIsNotAJPEG(),
              "Grayscale HEIC files can't be made into JPEG yet, so no JPEG copy was made.");
    EXPECT_EQ(ConversionPlan::heicHasNoReferenceDecoder(),
              "HEIC files cannot be converted by this build. Zendry scores every format with that format's own decoder "
              "and cannot find the one for HEIC.");
    EXPECT_EQ(ConversionPlan::pdfHasNoImageTarget(),
              "A PDF cannot be converted to an image format. Zendry compresses a PDF as a PDF.");
    EXPECT_EQ(ConversionPlan::published(F::avif), "AVIF copy · Zendry quality · original preserved");
    EXPECT_EQ(ConversionPlan::published(F::webp), "WebP copy · Zendry quality · original preserved");
    EXPECT_EQ(ConversionPlan::published(F::jpeg), "JPEG copy · opens everywhere · Zendry quality · original preserved");
    EXPECT_EQ(ConversionPlan::noSmallerCopy(F::webp),
              "WebP copy came out no smaller than the original. Your file is kept as it is.");
    // JPEG is the one target whose copy may be larger than its source. Having no target gives
    // false, the same as the other formats.
    EXPECT_TRUE(ConversionPlan::mayGrow(F::jpeg));
    for (F f : {F::png, F::webp, F::avif, F::heic}) EXPECT_FALSE(ConversionPlan::mayGrow(f));
    EXPECT_FALSE(ConversionPlan::mayGrow(std::nullopt));
    // The order is part of the check: WebP comes before AVIF.
    EXPECT_EQ(ConversionPlan::offerableTargets, (std::array<F, 2>{F::webp, F::avif}));
}

TEST(ConversionPlanTest, OfferAfterADisappointingPng) {
    // The extension matches in any letter case. 760'000 of 1'000'000 bytes remain, so 24% was
    // saved, just under the 25% at which no offer is made.
    const auto offer = ConversionOffer::forResult("Shot.PNG", JobState::ready, 1'000'000, 760'000);
    ASSERT_TRUE(offer);
    EXPECT_EQ(*offer, (ConversionOffer{F::webp, "Try WebP",
                                       "PNG saved 24%. This picture usually gets much smaller as a WebP, transparency "
                                       "included."}));
    struct Case {
        std::string name;
        JobState state;
        int64_t original, result;
        // The percentage expected in the text, or empty when no offer may be made.
        std::optional<std::string> saved;
    };
    // Offers appear only for PNG names in the ready or unchanged state with both sizes above zero.
    // The percentage is cut, not rounded, so 900'000 of 1'000'000 shows 9. A saving of 25% gives
    // none, and a file named just png has no extension to match.
    const Case cases[] = {
        {"a.png", JobState::unchanged, 1'000'000, 800'000, "19"},  // 1 - 0.8 is a hair under 0.2
        {"/x/y/a.png", JobState::ready, 1'000'000, 900'000, "9"},
        {"a.png", JobState::unchanged, 1000, 1000, "0"},
        {"a.png", JobState::unchanged, 1000, 1500, "0"},  // a larger copy saved nothing
        {"a.png", JobState::ready, 1'000'000, 750'000, std::nullopt},
        {"a.png", JobState::skipped, 1'000'000, 900'000, std::nullopt},
        {"a.png", JobState::saved, 1'000'000, 900'000, std::nullopt},
        {"shot.jpg", JobState::ready, 1'000'000, 900'000, std::nullopt},
        {"png", JobState::ready, 1'000'000, 900'000, std::nullopt},
        {"a.png", JobState::ready, 0, 900'000, std::nullopt},
        {"a.png", JobState::ready, 1'000'000, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto made = ConversionOffer::forResult(c.name, c.state, c.original, c.result);
        if (!c.saved) {
            EXPECT_FALSE(made) << c.name << " " << c.result;
            // A row without an offer ends here, because the checks below read the offer.
            continue;
        }
        ASSERT_TRUE(made) << c.name;
        // Compares the text up to and including the first percent sign; the rest of the sentence
        // is checked above.
        EXPECT_EQ(made->detail.substr(0, made->detail.find('%') + 1), "PNG saved " + *c.saved + "%") << made->detail;
    }
}

// Width is capped at 1000, the area at about 10'000'000 pixels, and neither side falls below 1.
TEST(ConversionPlanTest, ComparisonRasterSize) {
    using P = std::pair<int64_t, int64_t>;
    EXPECT_EQ(comparisonraster::size(4000, 3000), (P{1000, 750}));
    EXPECT_EQ(comparisonraster::size(800, 600), (P{800, 600}));
    // The width is within its cap, but the area is 20'000'000, twice the limit. Both sides shrink
    // by the square root of one half, about 0.7071, giving 707 and 14142.
    EXPECT_EQ(comparisonraster::size(1000, 20000), (P{707, 14142}));
    EXPECT_EQ(comparisonraster::size(5000, 1), (P{1000, 1}));
    EXPECT_EQ(comparisonraster::size(1, 1), (P{1, 1}));
    // Exactly at the area limit, so nothing is scaled.
    EXPECT_EQ(comparisonraster::size(1, 10'000'000), (P{1, 10'000'000}));
    // Four times the limit halves both sides. The width of 0.5 becomes 1 while the height stays
    // halved, so the result ends above the area limit.
    EXPECT_EQ(comparisonraster::size(1, 40'000'000), (P{1, 20'000'000}));
    EXPECT_EQ(comparisonraster::size(0, 0), (P{1, 1}));
}

}  // namespace
}  // namespace zendry
