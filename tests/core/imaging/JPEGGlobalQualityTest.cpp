/*
 * Exercises the rules and the two searches that pick a JPEG quality, with small functions in place
 * of real encoding and scoring. The limits and verdicts are plain calls with numbers on both sides
 * of each boundary. The searches receive a callback that says whether to go on and one that
 * measures a quality, so the tests can record probes, run out of time or throw at a chosen call.
 */
#include "core/imaging/JPEGGlobalQuality.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/Cancellation.hpp"

namespace zendry {
namespace {

namespace jgq = jpegglobalquality;
using balancednext::Measured;
using balancednext::Target;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(JPEGGlobalQuality, Limits) {
    struct Case {
        int64_t width, height;
        bool measurable;
    } sizes[] = {{3776, 3776, true}, {3777, 3777, false}, {7, 100, false}, {8, 8, true},
                 {14'583'334, 8, false}, {227'840, 64, true}, {227'841, 64, false}};
    // Plain area doesn't decide: 3777 x 3777 = 14,265,729 is refused while 227,840 x 64 =
    // 14,581,760 is accepted. A side of 7 is too short whatever the other one is.
    for (const auto& c : sizes) EXPECT_EQ(jgq::canMeasure(c.width, c.height), c.measurable) << c.width << "x" << c.height;

    EXPECT_TRUE(jgq::admits(2.0, 85.0));
    EXPECT_TRUE(jgq::admits(-1.0, 90.0));
    // Both values must be present and finite, the first at most 2.0 and the second at least 85.
    // Infinity as the second value fails although it is above 85.
    for (auto [b, g] : {std::pair<std::optional<double>, std::optional<double>>{2.0000001, 90.0},
                        {1.0, 84.999}, {std::nullopt, 90.0}, {1.0, std::nullopt}, {kInf, 90.0}, {1.0, kInf},
                        {std::nan(""), 90.0}})
        EXPECT_FALSE(jgq::admits(b, g));
    EXPECT_EQ(jgq::ceiled({70, 1.4}), (Target{70, 1.4}));
    EXPECT_EQ(jgq::ceiled({70, 3.1}), (Target{70, 2.0}));
    EXPECT_EQ(jgq::competitionBound(std::nullopt, 900), 900);
    EXPECT_EQ(jgq::competitionBound(400, 900), 400);
    EXPECT_EQ(jgq::keptSentence(true, true), "Original kept \u00B7 ran out of time to check a smaller copy");
    EXPECT_EQ(jgq::keptSentence(false, true), jgq::unmeasured);
    EXPECT_EQ(jgq::keptSentence(false, false), jgq::rejected);
}

TEST(JPEGGlobalQuality, CeilingRejected) {
    const Target target{80, 2.5};
    // Quality 70 is the one that counts: 2.4 is within the target's own 2.5 but above the ceiling
    // of 2.0, and 81 reaches the target's 80. Quality 80 at 1.5 is under the ceiling, so even a 95
    // there doesn't make the ceiling the reason.
    const std::map<int64_t, Measured> measured{{70, {100, 2.4, 81}}, {80, {200, 1.5, 90}}};
    EXPECT_TRUE(jgq::ceilingRejected(target, measured, {{70, 85.0}}));
    EXPECT_FALSE(jgq::ceilingRejected(target, measured, {{70, 84.0}, {80, 95.0}}));
    EXPECT_FALSE(jgq::ceilingRejected({80, 2.3}, measured, {{70, 90.0}})) << "over its own target";
    EXPECT_TRUE(jgq::ceilingRejected({80, 2.0}, {{70, {100, 2.9, 81}}}, {{70, 90.0}})) << "a ceiled target";
    EXPECT_FALSE(jgq::ceilingRejected(target, {{70, {100, 2.4, 79}}}, {{70, 90.0}}));
    EXPECT_FALSE(jgq::ceilingRejected(target, {}, {}));
}

TEST(JPEGGlobalQuality, RefineKeepsTheLightestPassingQuality) {
    std::vector<int64_t> probes;
    const auto measure = [&](int64_t q) -> std::optional<int64_t> {
        probes.push_back(q);
        switch (q) {
            case 80: return 1000;
            case 77: return 1200;
            default: return std::nullopt;
        }
    };
    // 90 is taken as passing with 2000 bytes and 70 as failing, and the gap is halved. 80 passes,
    // 75 fails, 77 passes and 76 fails, which closes it. The answer is still 80, because its 1000
    // bytes are fewer than the 1200 at 77.
    EXPECT_EQ(jgq::refine(70, 90, 2000, [] { return true; }, measure), (jgq::Refined{80, 1000, false}));
    EXPECT_EQ(probes, (std::vector<int64_t>{80, 75, 77, 76}));

    probes.clear();
    // Neighbouring bounds leave nothing between them, and a refusal to go on stops before the
    // first probe. Both return the upper bound as given; the last field tells that the search was
    // cut off.
    EXPECT_EQ(jgq::refine(70, 71, 500, [] { return true; }, measure), (jgq::Refined{71, 500, false}));
    EXPECT_EQ(jgq::refine(70, 80, 500, [] { return false; }, measure), (jgq::Refined{80, 500, true}));
    EXPECT_TRUE(probes.empty());

    // An ordinary error ends the search with what was found; a cancellation passes on.
    int calls = 0;
    // 75 is measured first and gives 175 bytes; the second probe throws, so 75 stands.
    EXPECT_EQ(jgq::refine(60, 90, 2000, [] { return true; },
                          [&](int64_t q) -> std::optional<int64_t> {
                              if (++calls == 2) throw std::runtime_error("judge");
                              return 100 + q;
                          }),
              (jgq::Refined{75, 175, false}));
    EXPECT_THROW(jgq::refine(60, 90, 2000, [] { return true; },
                             [](int64_t) -> std::optional<int64_t> { throw CancellationError{}; }),
                 CancellationError);
}

TEST(JPEGGlobalQuality, CompetingQuality) {
    const Target target{80, 1.5};
    const auto passing = [](int64_t bytes) {
        // The byte count is captured by value, since the returned function outlives this call's
        // parameter.
        return [bytes](int64_t q) -> std::optional<jgq::Competitor> {
            return jgq::Competitor{{bytes + q, 1.0, 90}, 90.0, true};
        };
    };
    // 600,000 bytes or more can't beat the bound of 500,000. With small sizes each quality passes
    // and bytes grow with quality, so the search goes down to 60.
    EXPECT_FALSE(jgq::competingQuality(target, 500'000, [] { return true; }, passing(600'000)));
    EXPECT_EQ(jgq::competingQuality(target, 500'000, [] { return true; }, passing(1000)), 60);
    EXPECT_FALSE(jgq::competingQuality({std::nan(""), 1.5}, 500'000, [] { return true; }, passing(1000)));

    // Only validated copies with a full-frame score of at least 85 qualify.
    std::vector<int64_t> probed;
    const auto partly = [&](int64_t q) -> std::optional<jgq::Competitor> {
        probed.push_back(q);
        // 75 reaches the score of 85 but isn't validated, and 74 is validated but scores 84. That
        // leaves 76 as the lightest that meets both conditions.
        return jgq::Competitor{{1000 + q, 1.0, 90}, q >= 75 ? std::optional(85.0) : std::optional(84.0), q != 75};
    };
    EXPECT_EQ(jgq::competingQuality(target, 500'000, [] { return true; }, partly), 76);
    EXPECT_EQ(probed.front(), 88);

    // With no time, or after an ordinary error on the first probe, there is no result at all,
    // unlike refine, which has its upper bound to fall back on.
    EXPECT_FALSE(jgq::competingQuality(target, 500'000, [] { return false; }, passing(1000)));
    EXPECT_FALSE(jgq::competingQuality(target, 500'000, [] { return true; },
                                       [](int64_t) -> std::optional<jgq::Competitor> {
                                           throw std::runtime_error("encoder");
                                       }));
    EXPECT_THROW(jgq::competingQuality(target, 500'000, [] { return true; },
                                       [](int64_t) -> std::optional<jgq::Competitor> { throw CancellationError{}; }),
                 CancellationError);
}

}  // namespace
}  // namespace zendry
