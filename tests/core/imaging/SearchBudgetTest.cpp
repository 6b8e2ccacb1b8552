/*
 * Tests the time budget of a search: record() takes one duration, asks its callback for a reserve
 * the first time only, and keeps the slowest and the last duration. demand() is the reserve plus
 * one and a half times the slowest. The other tests cover the order of candidates and two fixed
 * rules.
 */
#include "core/imaging/SearchBudget.hpp"

#include <gtest/gtest.h>

namespace zendry {

TEST(SearchBudget, ReserveIsFixedByTheFirstRecordOnly) {
    SearchBudget budget;
    EXPECT_EQ(budget.demand(), 0);
    EXPECT_EQ(budget.encodeBound(), 0);

    int calls = 0;
    const auto reserve = [&](double seconds) {
        ++calls;
        EXPECT_EQ(seconds, 2);
        return 3.0;
    };
    budget.record(2, reserve);
    EXPECT_EQ(budget.reserved, 3.0);
    EXPECT_EQ(budget.slowest, 2);
    EXPECT_EQ(budget.last, 2);
    EXPECT_EQ(budget.demand(), 6);

    // Reaching the callback again would raise the count and also fail its check for 2 seconds.
    budget.record(1, reserve);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(budget.reserved, 3.0);
    EXPECT_EQ(budget.slowest, 2);
    EXPECT_EQ(budget.last, 1);
    EXPECT_EQ(budget.encodeBound(), 2);

    budget.record(4, reserve);
    EXPECT_EQ(budget.slowest, 4);
    // 3 + 1.5 × 4 = 9.
    EXPECT_EQ(budget.demand(), 9);
}

TEST(SearchBudget, AZeroReserveStillCountsAsFixed) {
    SearchBudget budget;
    int calls = 0;
    budget.record(1, [&](double) { ++calls; return 0.0; });
    budget.record(5, [&](double) { ++calls; return 7.0; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(budget.reserved, 0.0);
    // 0 + 1.5 × 5 = 7.5; a replaced reserve would have given 14.5.
    EXPECT_EQ(budget.demand(), 7.5);
    // An absent reserve is not a present 0.
    EXPECT_NE(SearchBudget{}, (SearchBudget{0.0, 0, 0}));
    EXPECT_EQ(SearchBudget{}, (SearchBudget{std::nullopt, 0, 0}));
}

TEST(SearchBudget, CandidateOrderAndPassEstimate) {
    struct Case {
        SearchBudget::Candidate a, b;
        bool smaller;
    };
    // Bytes decide first, then the lower quality. Equal candidates are not smaller than each
    // other, as a strict order requires.
    const Case cases[] = {
        {{100, 80}, {100, 90}, true},
        {{100, 90}, {100, 80}, false},
        {{99, 95}, {100, 10}, true},
        {{100, 10}, {99, 95}, false},
        {{100, 80}, {100, 80}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchBudget::isSmallerCandidate(c.a, c.b), c.smaller) << c.a.bytes << "/" << c.a.quality;

    EXPECT_EQ(SearchBudget::jpegtranPassSeconds(4, std::nullopt), 4);
    EXPECT_EQ(SearchBudget::jpegtranPassSeconds(4, 0.5), 0.5);
}

TEST(SearchBudget, RanOutOfTimeSentence) {
    EXPECT_EQ(SearchBudget::ranOutOfTime, "Original kept \xC2\xB7 ran out of time to check a smaller copy");
    // The size is in bytes: the middle dot takes two in UTF-8.
    EXPECT_EQ(SearchBudget::ranOutOfTime.size(), 56u);
}

}  // namespace zendry
