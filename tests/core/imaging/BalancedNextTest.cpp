/*
 * Drives the search over a rule's list of settings with made-up measurements, so that the order of
 * measuring, the target and the chosen index can be checked without encoding an image. ruleOf
 * supplies a rule with a constant target, and Recorder answers the search while logging the
 * indices it is asked for. Further tests check the target arithmetic on its own, the JSON form of
 * the rules, and which of several candidate files is loaded.
 */
#include "core/imaging/BalancedNext.hpp"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "QualityFixtures.hpp"

namespace zendry {
namespace {

namespace bn = balancednext;
using bn::Measured;

bn::Rule ruleOf(size_t settings) {
    bn::Rule rule;
    for (size_t i = 0; i < settings; ++i) rule.settings.push_back(int64_t(50 + i * 5));
    rule.ssimulacra2Weights = {70.0};
    rule.butteraugliWeights = {1.5};
    rule.margin = 0;
    rule.factor = 1;
    rule.floor = 50;
    return rule;
}

// Index i: bytes 1000·(i + 1), Butteraugli 1 from index 5 on (else 2), SSIMULACRA2 60 + 2i.
struct Recorder {
    std::vector<int64_t> calls{};
    std::optional<int64_t> nothingAt{};
    bn::Measure measure() {
        // The function keeps a pointer to this recorder, so the recorder must stay in place and
        // alive until the search is over.
        return [this](int64_t i) -> std::optional<Measured> {
            calls.push_back(i);
            if (nothingAt && *nothingAt == i) return std::nullopt;
            // Index 4 scores 68 with Butteraugli 2 and misses the target of ruleOf; index 5 scores
            // exactly 70 with 1 and is the first to meet it.
            return Measured{1000 * (i + 1), i >= 5 ? 1.0 : 2.0, 60.0 + 2.0 * double(i)};
        };
    }
};

const bn::Qualifies always = [](int64_t) { return true; };

TEST(BalancedNextSearch, MeasurementOrders) {
    struct Case {
        size_t settings;
        std::vector<int64_t> calls;
        bool stopped;
        std::optional<int64_t> nothingAt;
    } cases[] = {
        {2, {}, false, std::nullopt},
        {3, {0, 1, 2}, false, std::nullopt},
        // Target 70 / 1.5: met from index 5 on; the bisection's first mid is 4.
        {10, {0, 5, 9, 4, 7}, false, std::nullopt},
        {10, {0, 5}, true, 5},
    };
    for (const auto& c : cases) {
        Recorder recorder{{}, c.nothingAt};
        const auto outcome = bn::search(ruleOf(c.settings), 1000, always, recorder.measure());
        EXPECT_EQ(recorder.calls, c.calls) << c.settings;
        EXPECT_EQ(outcome.stopped, c.stopped);
        // The call that returns nothing is logged but leaves no result: calls at 0 and 5 give one
        // measurement.
        EXPECT_EQ(outcome.measured.size(), c.calls.size() - (c.nothingAt ? 1 : 0));
    }
    Recorder ten;
    const auto outcome = bn::search(ruleOf(10), 1000, always, ten.measure());
    EXPECT_EQ(outcome.target, (bn::Target{70.0, 1.5}));
    EXPECT_EQ(outcome.chosen, 5);

    Recorder stopped{{}, 5};
    const auto early = bn::search(ruleOf(10), 1000, always, stopped.measure());
    EXPECT_FALSE(early.target);
    EXPECT_FALSE(early.chosen);
    EXPECT_EQ(early.measured.count(0), 1u);

    // Two settings are too few to search: nothing is measured and the outcome equals a default
    // one.
    EXPECT_EQ(bn::search(ruleOf(2), 1000, always, ten.measure()), bn::Outcome{});
    EXPECT_THROW(bn::search(ruleOf(5), 1, always, [](int64_t) -> std::optional<Measured> {
                     throw std::runtime_error("judge");
                 }),
                 std::runtime_error);
}

TEST(BalancedNextSearch, ChoiceBySizeWithVetoAndTies) {
    bn::Rule rule = ruleOf(5);
    // A fixed target takes the place of the weighted one, so the choice rests on size and the veto
    // alone.
    rule.fixedTarget = bn::Target{60.0, 5.0};  // everything meets it
    const auto equal = [](int64_t i) -> std::optional<Measured> { return Measured{i == 0 ? 900 : 700, 1, 70}; };
    const auto outcome = bn::search(rule, 100, [](int64_t i) { return i != 2; }, equal);
    // 2 is vetoed, so the bisection measures 3; 3 and 4 tie at 700 bytes: the lower index.
    EXPECT_EQ(outcome.chosen, 3);
    // Of five settings the two ends, the middle and then 3 are measured; the veto keeps 2 from
    // being chosen, not from being measured, and 1 is never tried.
    EXPECT_EQ(outcome.measured.size(), 4u);
    EXPECT_EQ(outcome.target, rule.fixedTarget);
}

TEST(BalancedNextTarget, MetOnlyByFiniteScoresWithinBoth) {
    // The two types order their scores differently: Target is SSIMULACRA2 then Butteraugli,
    // Measured is bytes, Butteraugli, SSIMULACRA2. Both limits are inclusive. Infinity would pass
    // a plain "at least 80", so finiteness has to be tested separately.
    const bn::Target t{80, 1.5};
    struct Case {
        Measured m;
        bool met;
    } cases[] = {
        {{1, 1.5, 80}, true},
        {{1, -0.0, 90}, true},
        {{1, -0.01, 90}, false},
        {{1, std::nan(""), 90}, false},
        {{1, 1.0, std::nan("")}, false},
        {{1, 1.0, std::numeric_limits<double>::infinity()}, false},
        {{1, 1.6, 90}, false},
        {{1, 1.0, 79.9}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(t.isMetBy(c.m), c.met) << c.m.butteraugli << " " << c.m.ssimulacra2;
}

TEST(BalancedNextTarget, FeaturesAndWeightedSums) {
    const Measured lightest{0, 3, 50}, middle{2000, 2, 70}, heaviest{8000, 1, 90};
    const auto f = bn::features(lightest, middle, heaviest, 4000);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_DOUBLE_EQ(f[0], 1.0);
    // The middle size in bits over the last argument: 2000 * 8 / 4000 = 4. An argument of 0
    // divides as 1, which gives the 16000 further down.
    EXPECT_DOUBLE_EQ(f[1], std::log(4.0));
    EXPECT_DOUBLE_EQ(f[2], 70.0);
    EXPECT_DOUBLE_EQ(f[3], 40.0 / std::log(8000.0));  // lightest 0 bytes counts as 1
    // No growth across the ladder: the divisor floor.
    EXPECT_DOUBLE_EQ(bn::features({500, 1, 60}, middle, {400, 1, 61}, 0)[3], 1.0 / 1e-6);
    EXPECT_DOUBLE_EQ(bn::features(lightest, middle, heaviest, 0)[1], std::log(16000.0));

    bn::Rule rule = ruleOf(3);
    rule.ssimulacra2Weights = {10, 2, 1, 100};
    rule.butteraugliWeights = {0.5, 0.25};  // the shorter list decides
    rule.margin = 3;
    rule.factor = 2;
    rule.floor = 0;
    const std::vector<double> features{1, 2, 3, 4};
    // 10*1 + 2*2 + 1*3 + 100*4 = 417, plus the margin 3, is 420; 0.5*1 + 0.25*2 = 1, times the
    // factor 2, is 2. Features without a weight add nothing.
    EXPECT_EQ(bn::target(rule, features), (bn::Target{10 + 4 + 3 + 400 + 3, (0.5 + 0.5) * 2}));
    rule.floor = 1000;
    EXPECT_EQ(bn::target(rule, features).ssimulacra2, 1000);
    // The sum is now NaN, and the floor must come out rather than the NaN.
    rule.ssimulacra2Weights = {std::nan("")};
    EXPECT_EQ(bn::target(rule, features).ssimulacra2, 1000);
    // The floor is still 1000 here, so a result of 1 shows that a fixed target skips it too.
    rule.fixedTarget = bn::Target{1, 2};
    EXPECT_EQ(bn::target(rule, features), (bn::Target{1, 2}));
    EXPECT_EQ(bn::featureIndices(ruleOf(10)), (std::vector<int64_t>{0, 5, 9}));
}

// The loading test finds and replaces pieces of this text, so "schema":1 and "from":"test" must
// keep this exact spelling without spaces.
const char* const kValid = R"({"schema":1,"provenance":{"from":"test"},"rules":{"webp":{
  "settings":[60,70,80],"ssimulacra2Weights":[1.5,2],"butteraugliWeights":[0.5],
  "margin":1,"factor":1.2,"floor":60,"fixedTarget":{"ssimulacra2":80,"butteraugli":1.4},
  "chroma444Competitor":{"maxGlobalGiveUp":0.5},"unknown":true}}})";

TEST(BalancedNextRules, DecodesCheckingTypesAndRoundTrips) {
    const auto rules = bn::Rules::decode(kValid);
    ASSERT_TRUE(rules);
    const auto& rule = rules->rules.at("webp");
    EXPECT_EQ(rule.settings, (std::vector<int64_t>{60, 70, 80}));
    EXPECT_EQ(rule.fixedTarget, (bn::Target{80, 1.4}));
    EXPECT_EQ(rule.chroma444Competitor, (bn::Chroma444Competitor{0.5}));
    // Compares decoded values rather than text, since the unknown key need not survive encoding.
    EXPECT_EQ(bn::Rules::decode(rules->encode()), rules);

    // Each text breaks one thing in an otherwise acceptable document; 18446744073709551615, for
    // example, is a whole number but does not fit in int64_t.
    const char* const bad[] = {
        R"({"schema":1,"provenance":{},"rules":{"a":{"settings":[1.5],"ssimulacra2Weights":[],"butteraugliWeights":[],"margin":0,"factor":0,"floor":0}}})",
        R"({"schema":1,"provenance":{},"rules":{"a":{"settings":[true],"ssimulacra2Weights":[],"butteraugliWeights":[],"margin":0,"factor":0,"floor":0}}})",
        R"({"schema":1,"provenance":{},"rules":{"a":{"settings":[],"ssimulacra2Weights":[],"butteraugliWeights":[],"margin":"0","factor":0,"floor":0}}})",
        R"({"schema":1,"provenance":{},"rules":{"a":{"settings":[],"ssimulacra2Weights":[],"butteraugliWeights":[],"factor":0,"floor":0}}})",
        R"({"schema":1,"provenance":{},"rules":{"a":{"settings":[18446744073709551615],"ssimulacra2Weights":[],"butteraugliWeights":[],"margin":0,"factor":0,"floor":0}}})",
        R"({"schema":1.0,"provenance":{},"rules":{}})",
        R"({"schema":1,"provenance":{"a":1},"rules":{}})",
        R"({"schema":1,"rules":{}})",
        R"([1])",
        R"({"schema":1,)",
    };
    for (const char* text : bad) EXPECT_FALSE(bn::Rules::decode(text)) << text;
}

TEST(BalancedNextRules, LoadTakesTheFirstGoodCandidate) {
    const qualitytest::TempFolder root;
    const auto program = root / "libexec/zendry/ZendryWorker";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::create_directories(root / "share/zendry");
    const auto write = [](const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    std::string schema2 = kValid;
    schema2.replace(schema2.find("\"schema\":1"), 10, "\"schema\":2");
    std::string other = kValid;
    other.replace(other.find("\"from\":\"test\""), 13, "\"from\":\"env!\"");

    write(program.parent_path() / bn::fileName, schema2);
    write(root / "env.json", other);
    const auto fromEnvironment = bn::load(program, (root / "env.json").string());
    ASSERT_TRUE(fromEnvironment);
    EXPECT_EQ(fromEnvironment->provenance.at("from"), "env!");

    // The file beside the program still has schema 2 and is skipped; the shared one now wins over
    // the path from the environment.
    write(root / "share/zendry" / std::string(bn::fileName), kValid);
    const auto fromShare = bn::load(program, (root / "env.json").string());
    ASSERT_TRUE(fromShare);
    EXPECT_EQ(fromShare->provenance.at("from"), "test");

    // A FIFO or an oversized file is passed over unread.
    std::filesystem::remove(root / "share/zendry" / std::string(bn::fileName));
    // An ordinary blocking open of a FIFO without a writer would hang the test, so the kind of
    // file has to be checked first.
    ASSERT_EQ(::mkfifo((root / "share/zendry" / std::string(bn::fileName)).c_str(), 0600), 0);
    std::string big = other;
    // Spaces before the closing brace keep the JSON valid, so size is the one reason to refuse it.
    big.insert(big.size() - 1, std::string(size_t(bn::largestRulesFile), ' '));
    write(program.parent_path() / bn::fileName, big);
    EXPECT_EQ(bn::load(program, (root / "env.json").string())->provenance.at("from"), "env!");
    // The oversized file also says "env!", so this call, without the environment's path, is what
    // proves that it was not used above.
    EXPECT_FALSE(bn::load(program, std::nullopt));
    EXPECT_FALSE(bn::load(program, (root / "missing.json").string()));
}

}  // namespace
}  // namespace zendry
