/*
 * Checks the limits that bound a worker's extra quality checks, and the colour model reported for
 * a bitmap. Text from environment variables goes through environmentlimit::parse, and
 * DetailBudget::fresh uses it to lower its built-in limits. The budget tests pass in made-up time
 * points counted from the budget's start, so nothing sleeps.
 */
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/driver/RunState.hpp"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace zendry {
namespace {

using namespace std::chrono_literals;

TEST(EnvironmentLimitTest, OnlyAWholeNumberCounts) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    // The whole text must be a number, with no space before or after it, although strtod alone
    // would skip leading blanks. Infinity is accepted and an overflow such as 1e400 becomes
    // infinity, an underflow becomes 0, and nan is refused because comparisons with it are false.
    const std::vector<Case> cases{
        {"12", 12},     {"1.5", 1.5},   {"1e1", 10},        {"-1", -1},        {"0", 0},
        {"+5", 5},      {"inf", HUGE_VAL}, {"-inf", -HUGE_VAL}, {"1e400", HUGE_VAL}, {"1e-400", 0},
        {" 12", {}},    {"\t12", {}},   {"12s", {}},        {"12 ", {}},       {"", {}},
        {"nan", {}},    {"+", {}},      {"+-1", {}},        {"1,5", {}},       {"abc", {}},
    };
    for (const auto& k : cases) EXPECT_EQ(environmentlimit::parse(k.text), k.value) << '"' << k.text << '"';
}

TEST(EnvironmentLimitTest, TheEnvironmentOnlyLowersALimit) {
    struct Case {
        std::optional<std::string> value;
        double limit;
    };
    // The built-in allowance is 50: 20 lowers it, 90 cannot raise it, and unreadable text leaves
    // it alone. A negative value is accepted as a lower limit.
    const std::vector<Case> cases{{"20", 20}, {"90", 50}, {"abc", 50}, {"-1", -1}, {"", 50}, {std::nullopt, 50}, {"nan", 50}};
    for (const auto& k : cases) {
        // Variables belong to the whole process, so they are unset again afterwards; a leftover
        // would change later budgets.
        if (k.value) ::setenv("ZENDRY_DETAIL_BUDGET_SECONDS", k.value->c_str(), 1);
        else ::unsetenv("ZENDRY_DETAIL_BUDGET_SECONDS");
        EXPECT_EQ(DetailBudget::fresh().allowed, k.limit) << k.value.value_or("(unset)");
    }
    ::unsetenv("ZENDRY_DETAIL_BUDGET_SECONDS");
    ::setenv("ZENDRY_DETAIL_CEILING_SECONDS", "60", 1);
    EXPECT_EQ(DetailBudget::fresh().deadline, 60);
    ::unsetenv("ZENDRY_DETAIL_CEILING_SECONDS");
    EXPECT_EQ(DetailBudget::fresh().deadline, 110);
}

// Reaching a bound already forbids a new check: with the defaults, 74 seconds after the start is
// allowed and 75 is not.
TEST(DetailBudgetTest, AllThreeBoundsAreStrict) {
    DetailBudget budget;
    const auto t0 = budget.started;
    EXPECT_TRUE(budget.maySpend(t0));
    EXPECT_TRUE(budget.maySpend(t0 + 74s));
    EXPECT_FALSE(budget.maySpend(t0 + 75s));

    budget.deadline = 60;
    EXPECT_TRUE(budget.maySpend(t0 + 59s));
    EXPECT_FALSE(budget.maySpend(t0 + 60s)) << "the ceiling stops new checks even with nothing spent";

    budget.deadline = 110;
    budget.spent = 49.9;
    EXPECT_TRUE(budget.maySpend(t0 + 1s));
    // A begun check adds its running time to what was spent: 49.9 plus 0.2 seconds passes the
    // allowance of 50. Settling after 0.05 seconds books 49.95 and clears the start mark; if it
    // stayed, the query a second later would be refused.
    budget.begin(t0 + 1s);
    EXPECT_FALSE(budget.maySpend(t0 + 1s + 200ms)) << "a running check counts";
    budget.settle(t0 + 1s + 50ms);
    EXPECT_FALSE(budget.begun);
    EXPECT_NEAR(budget.spent, 49.95, 1e-9);
    EXPECT_TRUE(budget.maySpend(t0 + 2s));

    budget.spent = 0;
    budget.allowed = -1;
    EXPECT_FALSE(budget.maySpend(t0)) << "a negative allowance forbids every check";
}

}  // namespace
}  // namespace zendry

namespace zendry {
namespace {

// Palette indices say nothing about colour, so the base space answers for them. Without a base, or
// without any colour space, the model is unknown and not guessed.
TEST(ColourModelTest, AnIndexedImageReportsItsBaseSpace) {
    using platform::ColourModel;
    using platform::ColourSpace;
    const auto of = [](std::optional<ColourSpace> space) {
        return colourModel(platform::Bitmap::make(1, 1, 1, 8, platform::AlphaKind::none, std::move(space)));
    };
    ColourSpace indexed;
    indexed.model = ColourModel::indexed;
    indexed.base = ColourModel::rgb;
    EXPECT_EQ(of(indexed), ColourModel::rgb);
    indexed.base.reset();
    EXPECT_EQ(of(indexed), std::nullopt);
    EXPECT_EQ(of(ColourSpace::grey()), ColourModel::grey);
    EXPECT_EQ(of(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zendry
