/*
 * Tests the search that probes quality settings for a codec and chooses the lightest visit that
 * meets a distance threshold and that the caller's check accepts. Most tests use Ladder as a fake
 * encoder and judge: run() calls its probe, and the recorded calls are compared with the expected
 * order and with the visits in the outcome. The remaining tests cover refused input, probes that
 * return nothing or throw, the codec table, and how large images are cut into overlapping crops
 * for judging.
 */
#include "core/imaging/ModernQualitySearch.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

namespace zendry {
namespace {

namespace mqs = modernqualitysearch;
using mqs::Visit;

// A probe over a monotone ladder: qualities at or above `passFrom` reach distance 1.0, others 3.0;
// bytes grow with quality. Every call is recorded.
struct Ladder {
    int64_t passFrom = 0;
    std::vector<int64_t> calls{};
    std::optional<int64_t> noVisitAt{};

    // The returned probe points back at this Ladder, so the Ladder must outlive it and stay where
    // it is.
    mqs::Probe probe() {
        return [this](int64_t q) -> std::optional<Visit> {
            // Recorded before the early return, so a probe that gives nothing appears in calls but
            // not among the outcome's visits.
            calls.push_back(q);
            if (noVisitAt && q == *noVisitAt) return std::nullopt;
            return Visit{q, q * 100, q >= passFrom ? 1.0 : 3.0};
        };
    }
};

const mqs::Qualifies always = [](int64_t) { return true; };

TEST(ModernQualitySearch, WebPProbeOrders) {
    // With passFrom 82, the probe at 82 passes while 80 and 81 fail, which proves 82 lowest. With
    // 99, even 97 fails, and the settings tried below 94 fail too, so nothing is chosen.
    struct Case {
        int64_t passFrom;
        std::vector<int64_t> calls;
        std::optional<int64_t> chosen;
    } cases[] = {
        {82, {94, 86, 82, 80, 81}, 82},  // 94 passes, then 86 passes, then 82
        {88, {94, 86, 90, 88, 87}, 88},  // 86 fails, so 90
        {96, {94, 96, 95}, 96},          // 94 fails: above it only
        {99, {94, 96, 97, 86, 90, 92, 93}, std::nullopt},  // nothing above passes: below too
    };
    for (const auto& c : cases) {
        Ladder ladder{c.passFrom};
        const auto outcome = mqs::run(mqs::Codec::webp, always, ladder.probe());
        std::vector<int64_t> unique;
        for (const auto& v : outcome.visited) unique.push_back(v.quality);
        // The visits must match the calls in order as well as in content.
        EXPECT_EQ(ladder.calls, unique) << "each setting is probed once";
        EXPECT_EQ(ladder.calls, c.calls) << c.passFrom;
        EXPECT_EQ(outcome.chosen ? std::optional(outcome.chosen->quality) : std::nullopt, c.chosen) << c.passFrom;
        EXPECT_FALSE(outcome.stopped);
    }
}

TEST(ModernQualitySearch, QualifiesIsAskedOnlyForVisitsThatMeetTheThreshold) {
    std::vector<int64_t> asked;
    Ladder ladder{90};
    const auto outcome = mqs::run(mqs::Codec::webp,
                                  [&](int64_t q) {
                                      asked.push_back(q);
                                      // Bytes grow with quality, so once 90 is vetoed the lightest
                                      // accepted copy is 91, at 9,100 bytes.
                                      return q != 90;  // a veto on the lowest passing setting
                                  },
                                  ladder.probe());
    for (int64_t q : asked) EXPECT_GE(q, 90);
    ASSERT_TRUE(outcome.chosen);
    EXPECT_EQ(outcome.chosen->quality, 91);
}

TEST(ModernQualitySearch, StopsWithoutProbingOrWhenAProbeGivesNothing) {
    // With passFrom 0 every probe would pass, so an empty outcome below can only come from
    // refusing the arguments. The one Ladder serves all these runs, and its empty call list at the
    // end covers them together.
    Ladder ladder{0};
    for (double bad : {-0.5, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(mqs::run({80, 97}, 90, bad, always, ladder.probe()), (mqs::Outcome{std::nullopt, {}, true}));
    }
    // The first probe, 79, lies outside the range 80 to 97.
    EXPECT_EQ(mqs::run({80, 97}, 79, 2.0, always, ladder.probe()), (mqs::Outcome{std::nullopt, {}, true}));
    EXPECT_TRUE(ladder.calls.empty());

    // 94 is the first WebP probe, so the search stops with no visit to choose from.
    Ladder none{0, {}, 94};
    EXPECT_EQ(mqs::run(mqs::Codec::webp, always, none.probe()), (mqs::Outcome{std::nullopt, {}, true}));
    EXPECT_EQ(none.calls, std::vector<int64_t>{94});

    // A later probe that gives nothing keeps the choice among the visits made.
    Ladder later{80, {}, 82};
    // The probe at 82 gives nothing after 94 and 86 have passed, so 86 wins with 8,600 bytes
    // against 9,400.
    const auto outcome = mqs::run(mqs::Codec::webp, always, later.probe());
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(later.calls, (std::vector<int64_t>{94, 86, 82}));
    ASSERT_TRUE(outcome.chosen);
    EXPECT_EQ(outcome.chosen->quality, 86);

    // An exception from the probe must reach the caller, unlike an empty result, which only stops
    // the search.
    EXPECT_THROW(mqs::run(mqs::Codec::avif, always,
                          [](int64_t) -> std::optional<Visit> { throw std::runtime_error("encoder"); }),
                 std::runtime_error);
}

TEST(ModernQualitySearch, SmallestPassingCopyWinsAndTiesGoLow) {
    // 84 and 86 pass with equal bytes; 94 passes but is heavier.
    const auto outcome = mqs::run({80, 97}, 94, 2.0, always, [](int64_t q) -> std::optional<Visit> {
        if (q == 84 || q == 86) return Visit{q, 500, 1.0};
        // 85 gets 2.5 and misses the limit of 2.0, so the passing settings have a gap between the
        // two light copies.
        return Visit{q, 900, q > 86 ? 1.0 : 2.5};
    });
    ASSERT_TRUE(outcome.chosen);
    EXPECT_EQ(outcome.chosen->quality, 84);
}

TEST(ModernQualitySearch, VisitMeetsOnlyAFiniteNonNegativeDistanceWithin) {
    EXPECT_TRUE((Visit{1, 1, 2.0}).meets(2.0));
    EXPECT_TRUE((Visit{1, 1, 0.0}).meets(2.0));
    // NaN needs its own case because a test of the form "distance > limit" is false for it and
    // would let it through.
    for (auto d : {std::optional<double>{}, std::optional(-0.1), std::optional(2.0000001),
                   std::optional(std::numeric_limits<double>::infinity()), std::optional(std::nan(""))})
        EXPECT_FALSE((Visit{1, 1, d}).meets(2.0));
}

TEST(ModernQualitySearch, CodecTable) {
    EXPECT_EQ(mqs::codecFromText("avif"), mqs::Codec::avif);
    EXPECT_FALSE(mqs::codecFromText("WebP"));
    EXPECT_EQ(mqs::balancedRange(mqs::Codec::avif), (QualityRange{60, 90}));
    EXPECT_EQ(mqs::firstProbe(mqs::Codec::jpeg), 88);
    EXPECT_EQ(mqs::unjudgedQuality(mqs::Codec::webp), 85);
    EXPECT_EQ(mqs::tooSmallToCheck(), "Original kept \u00B7 an image under 8 pixels on a side is too small to check");
}

TEST(ModernQualitySearch, JudgeCrops) {
    using ssim::Window;
    // A side of up to 1792 stays whole; a longer one is split evenly and the pieces are widened by
    // 64 pixels at inner edges, so neighbours share 128. For 4000, three pieces of 1334 put the
    // cuts at 1334 and 2668: the middle crop runs from 1270 to 2732, a width of 1462. A zero side
    // gives one empty crop.
    struct Case {
        int64_t width, height;
        std::vector<Window> crops;
    } cases[] = {
        {4000, 1000, {{0, 0, 1398, 1000}, {1270, 0, 1462, 1000}, {2604, 0, 1396, 1000}}},
        {1792, 1792, {{0, 0, 1792, 1792}}},
        {1793, 10, {{0, 0, 961, 10}, {833, 0, 960, 10}}},
        {10, 1793, {{0, 0, 10, 961}, {0, 833, 10, 960}}},
        {0, 100, {{0, 0, 0, 100}}},
    };
    for (const auto& c : cases) EXPECT_EQ(mqs::judgeCrops(c.width, c.height), c.crops) << c.width << "x" << c.height;
    // Rows outer, columns inner.
    const auto four = mqs::judgeCrops(1793, 1793);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[1], (Window{833, 0, 960, 961}));
}

}  // namespace
}  // namespace zendry
