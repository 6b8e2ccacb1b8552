/*
 * Tests the PNG search, which tries posterize steps and palette sizes and keeps the lightest
 * result within a distance limit. Table plays the encoder and the judge: it looks up a distance
 * for the candidate, derives its bytes by formula and logs the call, so a test can set distances
 * and compare the walk that follows. Walks start with posterize 5 and palette 256, whose results
 * decide where each ladder goes next. Separate tests cover early stops, tie-breaking and the text
 * forms of a candidate.
 */
#include "core/imaging/PNGQualitySearch.hpp"

#include <cmath>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/ZendryError.hpp"

namespace zendry {
namespace {

namespace pqs = pngqualitysearch;
using pqs::Candidate;
using pqs::Visit;

// A probe that answers from a table of distances (absent: 9.9) and records each call; bytes fall as
// the reduction grows.
struct Table {
    std::map<int64_t, double> posterize;  // by step
    std::map<int64_t, double> palette;    // by colours
    // The colours that palette 256 reports as really used, which may be fewer than 256.
    std::optional<int64_t> referenceColours;
    // Counted from 1: the call with this number is logged and then returns nothing.
    std::optional<int> nothingAtCall{};
    std::vector<std::string> calls{};

    pqs::Probe probe() {
        return [this](const Candidate& c) -> std::optional<Visit> {
            calls.push_back(c.description());
            if (nothingAtCall && int(calls.size()) == *nothingAtCall) return std::nullopt;
            const bool poster = c.kind == Candidate::Kind::posterize;
            const auto& distances = poster ? posterize : palette;
            const auto it = distances.find(c.value);
            const double distance = it == distances.end() ? 9.9 : it->second;
            // Posterize 5 weighs 9,500 bytes and posterize 32 weighs 6,800; palette 256 weighs
            // 7,560 and palette 64 weighs 5,640. Fewer colours or a bigger step means a lighter
            // file.
            const int64_t bytes = poster ? 10'000 - 100 * c.value : 5'000 + 10 * c.value;
            std::optional<int64_t> colours;
            if (!poster) colours = c.value == 256 ? referenceColours : c.value;
            return Visit{c, bytes, distance, colours};
        };
    }
};

std::vector<std::string> descriptions(const std::vector<Visit>& visits) {
    std::vector<std::string> names;
    for (const auto& v : visits) names.push_back(v.candidate.description());
    return names;
}

// Gives every step of the real ladder the same distance, so the posterize walk depends on that one
// number.
std::map<int64_t, double> allPosterize(double distance) {
    std::map<int64_t, double> m;
    for (int64_t step : pqs::posterizeLadder) m[step] = distance;
    return m;
}

TEST(PNGQualitySearch, EverythingPassingWalksBothLaddersToTheEnd) {
    // Palette 128 has a passing distance but is not asked for, because 96 is tried first and
    // passes.
    Table t{allPosterize(1.0), {{256, 0.5}, {192, 1.0}, {128, 1.0}, {96, 1.0}, {64, 1.0}}, 256};
    const auto outcome = pqs::run(t.probe());
    EXPECT_EQ(descriptions(outcome.visited),
              (std::vector<std::string>{"posterize 5", "palette 256", "posterize 12", "posterize 20", "posterize 24",
                                        "posterize 32", "palette 192", "palette 96", "palette 64"}));
    EXPECT_EQ(t.calls, descriptions(outcome.visited));
    ASSERT_TRUE(outcome.chosen);
    // At 5,640 bytes it beats posterize 32, the lightest of the other ladder, at 6,800.
    EXPECT_EQ(outcome.chosen->candidate, Candidate::palette(64));
    EXPECT_TRUE(outcome.completed);
}

TEST(PNGQualitySearch, WalkOrders) {
    // A candidate missing from a table gets 9.9 and fails. In the first case 5 misses 1.8, so 3
    // and 4 are tried; then 12 fails, 7 fails at 2.4, and 6 at 2.2 is still within 2.3. With a
    // reference of 100 colours, 192 and 128 are skipped because they could not reduce it.
    struct Case {
        const char* what;
        Table table;
        std::vector<std::string> calls;
    } cases[] = {
        {"step 5 too strong: down, then explore upward to 2.3",
         Table{{{2, 1.0}, {3, 1.2}, {4, 2.0}, {5, 2.0}, {6, 2.2}, {7, 2.4}}, {{256, 2.5}}, 256},
         {"posterize 5", "palette 256", "posterize 3", "posterize 4", "posterize 12", "posterize 7", "posterize 6"}},
        {"no palette walk for a reference above 2.3",
         Table{{{5, 1.0}, {12, 1.0}}, {{256, 2.31}}, 256},
         {"posterize 5", "palette 256", "posterize 12", "posterize 20", "posterize 14"}},
        {"a reference that used 100 colours: 256, 96, 64",
         Table{allPosterize(5.0), {{256, 1.0}, {96, 1.9}, {64, 2.0}}, 100},
         {"posterize 5", "palette 256", "posterize 3", "posterize 2", "palette 96", "palette 64"}},
        {"a reference between 1.8 and 2.3 only explores",
         Table{allPosterize(5.0), {{256, 2.0}, {192, 2.1}, {128, 2.5}}, 256},
         {"posterize 5", "palette 256", "posterize 3", "posterize 2", "palette 192", "palette 96", "palette 128"}},
    };
    // Taken by non-const reference because the probe writes its log into the case's own table.
    for (auto& c : cases) {
        const auto outcome = pqs::run(c.table.probe());
        EXPECT_EQ(c.table.calls, c.calls) << c.what;
        EXPECT_EQ(descriptions(outcome.visited), c.calls) << c.what;
    }
}

TEST(PNGQualitySearch, ProbeGivingNothingStopsEverything) {
    Table first{allPosterize(1.0), {{256, 1.0}}, 256, 1};
    const auto none = pqs::run(first.probe());
    EXPECT_EQ(none, (pqs::Outcome{std::nullopt, {}, false}));
    EXPECT_EQ(first.calls.size(), 1u);

    // The third call would be posterize 12; the two visits before it are kept and still give a
    // choice, though the outcome is not complete.
    Table third{allPosterize(1.0), {{256, 1.0}}, 256, 3};
    const auto some = pqs::run(third.probe());
    EXPECT_FALSE(some.completed);
    EXPECT_EQ(descriptions(some.visited), (std::vector<std::string>{"posterize 5", "palette 256"}));
    EXPECT_EQ(some.chosen->candidate, Candidate::palette(256));  // 7,560 bytes against 9,500

    EXPECT_THROW(pqs::run([](const Candidate&) -> std::optional<Visit> { throw std::runtime_error("tool"); }),
                 std::runtime_error);
}

TEST(PNGQualitySearch, LightestWithinTheLimit) {
    // d is lighter but its 1.9 is over the limit of 1.8, and e has no usable distance. The other
    // three tie at 100 bytes, so the smaller distance rules out a; b and c then tie fully and the
    // one listed first wins, which the second call shows by swapping them.
    const Visit a{Candidate::palette(64), 100, 1.5, 64}, b{Candidate::palette(96), 100, 1.2, 96},
        c{Candidate::posterize(4), 100, 1.2, std::nullopt}, d{Candidate::posterize(8), 50, 1.9, std::nullopt},
        e{Candidate::posterize(9), 10, std::nan(""), std::nullopt};
    EXPECT_EQ(pqs::lightest({a, b, c, d, e}, 1.8), b);
    EXPECT_EQ(pqs::lightest({a, c, b}, 1.8), c);
    EXPECT_EQ(pqs::lightest({d, e}, 1.8), std::nullopt);
    EXPECT_EQ(pqs::lightest({}, 1.8), std::nullopt);
}

TEST(PNGQualitySearch, CandidateForms) {
    EXPECT_EQ(Candidate::posterize(5).helperArguments(), (std::vector<std::string>{"posterize", "5"}));
    EXPECT_EQ(Candidate::palette(256).helperArguments(), (std::vector<std::string>{"256"}));
    EXPECT_EQ(Candidate::palette(256).description(), "palette 256");
    // The kind is the single key and the number sits under "_0" inside it; fromJson reads the same
    // shape back.
    EXPECT_EQ(Candidate::palette(256).toJson(), R"({"palette":{"_0":256}})");
    EXPECT_EQ(Candidate::fromJson(R"({"posterize":{"_0":12}})"), Candidate::posterize(12));
    // The kind must take part in the hash, not just the number.
    EXPECT_NE(std::hash<Candidate>{}(Candidate::palette(5)), std::hash<Candidate>{}(Candidate::posterize(5)));
    // No key and two keys are the same error, and its exact text is part of the contract.
    for (const char* text : {R"({})", R"({"palette":{"_0":1},"posterize":{"_0":2}})"}) {
        try {
            Candidate::fromJson(text);
            ADD_FAILURE() << text;
        } catch (const ZendryError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    // Here the fault is a fractional number, an unknown kind, a bare number in place of the inner
    // object, or an array at the top; only the error type is checked.
    for (const char* text : {R"({"palette":{"_0":1.5}})", R"({"colours":{"_0":1}})", R"({"palette":256})", "[]"})
        EXPECT_THROW(Candidate::fromJson(text), ZendryError) << text;
    EXPECT_DOUBLE_EQ(pqs::firstProbeSeconds(2.0), 8.0);
}

}  // namespace
}  // namespace zendry
