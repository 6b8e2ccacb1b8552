/*
 * Checks the rules for image recompression: how they are decoded from JSON and bounded, from which
 * folder they are loaded, and how the lightest acceptable quality rung is searched for. The
 * decoding cases each change one member of a usable set. The loading test works in a temporary
 * copy of the install layout and changes files step by step, so its statements depend on their
 * order. The search tests fix the exact sequence of probes as well as the rung chosen.
 */
#include "core/pdf/PDFImageRules.hpp"

#include "tests/helpers/PdfWriter.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pdfimagerules::Rules;
using pdfimagerules::Verdict;

const json kUsable = {{"schema", 1},         {"ladder", {40, 60, 80}}, {"ssimulacra2Floor", 88.5},
                      {"butteraugliMax", 1.2}, {"renderDPIs", {72, 144}}, {"cropPadding", 4},
                      {"minSide", 64},         {"maxPixels", 40'000'000}, {"minAreaPoints", 100.0},
                      {"minStoredBytes", 4096}, {"maxPlacementsJudged", 6}, {"pdfKitLossyCopy", true},
                      {"provenance", {{"ladder", "measured"}}}};

json with(const char* key, json value) {
    json rules = kUsable;
    // A discarded value stands for "no such member". Null cannot do that job here, because a
    // member that is present and null is a case of its own.
    if (value.is_discarded())
        rules.erase(key);
    else
        rules[key] = std::move(value);
    return rules;
}

// Goes through text so that the parser takes part. False may mean that decoding failed or that the
// decoded values are out of bounds; the cases do not tell these apart.
bool usable(const json& rules) {
    const auto decoded = Rules::decode(rules.dump());
    return decoded && decoded->isUsable();
}

TEST(PDFImageRules, DecodingAndBounds) {
    const json absent = json(json::value_t::discarded);
    struct Case {
        const char* name;
        json rules;
        bool usable;
    };
    // Values on a limit sit next to values just past it: a floor of 85 passes and 84.9 fails, a
    // maximum of 2 passes and 2.01 fails, 36 dpi passes and 35 fails. Whole numbers may be written
    // as 64.0 but not as 2.5, as text or as a boolean. An unknown member is ignored, while a
    // missing provenance is refused.
    const Case cases[] = {
        {"the usable rules", kUsable, true},
        {"schema 2", with("schema", 2), false},
        {"ladder not increasing", with("ladder", {40, 40, 60}), false},
        {"ladder from 0", with("ladder", {0, 50}), false},
        {"ladder [100]", with("ladder", {100}), true},
        {"ladder empty", with("ladder", json::array()), false},
        {"ssimulacra2 85", with("ssimulacra2Floor", 85), true},
        {"ssimulacra2 100", with("ssimulacra2Floor", 100), true},
        {"ssimulacra2 84.9", with("ssimulacra2Floor", 84.9), false},
        {"butteraugli 2", with("butteraugliMax", 2), true},
        {"butteraugli 0", with("butteraugliMax", 0), false},
        {"butteraugli 2.01", with("butteraugliMax", 2.01), false},
        {"dpis 36 and 600", with("renderDPIs", {36, 600}), true},
        {"no dpis", with("renderDPIs", json::array()), false},
        {"dpi 35", with("renderDPIs", {35}), false},
        {"cropPadding 0", with("cropPadding", 0), true},
        {"minStoredBytes 0", with("minStoredBytes", 0), true},
        {"minSide 0", with("minSide", 0), false},
        {"maxPixels 0", with("maxPixels", 0), false},
        {"maxPlacementsJudged 0", with("maxPlacementsJudged", 0), false},
        {"minAreaPoints 0", with("minAreaPoints", 0), false},
        {"pdfKitLossyCopy absent", with("pdfKitLossyCopy", absent), true},
        {"pdfKitLossyCopy null", with("pdfKitLossyCopy", nullptr), true},
        {"pdfKitLossyCopy a number", with("pdfKitLossyCopy", 1), false},
        {"provenance absent", with("provenance", absent), false},
        {"provenance empty", with("provenance", json::object()), true},
        {"a provenance note that is not a text", with("provenance", {{"a", 1}}), false},
        {"an extra member", with("notes", "ignored"), true},
        {"minSide 2.5", with("minSide", 2.5), false},
        {"minSide 64.0", with("minSide", 64.0), true},
        {"minSide as text", with("minSide", "64"), false},
        {"a ladder rung as a boolean", with("ladder", {true}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usable(c.rules), c.usable);
    }
    EXPECT_FALSE(Rules::decode("not json"));
    const auto decoded = Rules::decode(kUsable.dump());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->ladder, (std::vector<int64_t>{40, 60, 80}));
    EXPECT_EQ(decoded->pdfKitLossyCopy, true);
    EXPECT_EQ(decoded->provenance.at("ladder"), "measured");
}

TEST(PDFImageRules, LoadingFromTheInstallLayout) {
    testpdf::TempFolder prefix;
    const fs::path helpers = prefix / "libexec/zendry";
    const fs::path resources = prefix / "share/zendry";
    fs::create_directories(helpers);
    fs::create_directories(resources);
    const fs::path worker = helpers / "ZendryWorker";
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next load. Opening it again replaces the old content.
    const auto write = [](const fs::path& file, const json& rules) { std::ofstream(file) << rules.dump(); };

    EXPECT_FALSE(pdfimagerules::load(worker));
    // The value of minSide tells which file was read: 33 is the one beside the worker, 22 the one
    // in the resources folder. The resources file wins while it is usable; with schema 2, broken
    // JSON or a folder in its place, loading falls back to 33. The worker itself need not exist.
    write(helpers / "pdf-image-rules.json", with("minSide", 33));
    EXPECT_EQ(pdfimagerules::load(worker)->minSide, 33);
    write(resources / "pdf-image-rules.json", with("minSide", 22));
    EXPECT_EQ(pdfimagerules::load(worker)->minSide, 22);
    write(resources / "pdf-image-rules.json", with("schema", 2));
    EXPECT_EQ(pdfimagerules::load(worker)->minSide, 33);
    std::ofstream(resources / "pdf-image-rules.json") << "{ broken";
    EXPECT_EQ(pdfimagerules::load(worker)->minSide, 33);
    // The file has to go first, since a folder cannot be created under a name that a file holds.
    fs::remove(resources / "pdf-image-rules.json");
    fs::create_directory(resources / "pdf-image-rules.json");
    EXPECT_EQ(pdfimagerules::load(worker)->minSide, 33);
}

TEST(PDFImageRules, TheShippedFileIsStagedAndUsable) {
    const auto rules = pdfimagerules::load(fs::path(ZENDRY_STAGE_LIBEXEC) / "ZendryWorker");
    ASSERT_TRUE(rules);
    EXPECT_LE(rules->maxPixels, 40'000'000);
    EXPECT_FALSE(rules->provenance.empty());
    // The folder the staged rules came from is the resources folder, not the worker's own.
    EXPECT_TRUE(fs::is_regular_file(fs::path(ZENDRY_STAGE_SHARE) / "pdf-image-rules.json"));
}

TEST(PDFImageRules, RungSearch) {
    using V = Verdict;
    struct Case {
        const char* name;
        int rungs;
        std::function<V(int)> probe;
        std::vector<int> probes;
        std::optional<int> chosen;
    };
    // The search starts at the top rung and steps down while the answer is too large. A fail there
    // ends it; a pass at rung p starts a bisection of the rungs below. With five rungs and only 3
    // and 4 passing, 4 passes, the middle of 0 to 3 is 1 and fails, 2 fails, 3 passes and is
    // chosen. During bisection too large only moves the search upwards, and a stop keeps the best
    // pass so far.
    const Case cases[] = {
        {"no rungs", 0, [](int) { return V::passes; }, {}, std::nullopt},
        {"every rung passes", 5, [](int) { return V::passes; }, {4, 1, 0}, 0},
        {"the top two pass", 5, [](int r) { return r >= 3 ? V::passes : V::fails; }, {4, 1, 2, 3}, 3},
        {"the top is too large", 5, [](int r) { return r == 4 ? V::tooLarge : r == 3 ? V::passes : V::fails; },
         {4, 3, 1, 2}, 3},
        {"the top fails", 5, [](int) { return V::fails; }, {4}, std::nullopt},
        {"too large twice, then a fail", 3, [](int r) { return r > 0 ? V::tooLarge : V::fails; }, {2, 1, 0}, std::nullopt},
        {"every rung too large", 4, [](int) { return V::tooLarge; }, {3, 2, 1, 0}, std::nullopt},
        {"stopped at once", 5, [](int) { return V::stopped; }, {4}, std::nullopt},
        {"too large in bisection counts as a fail", 5, [](int r) { return r == 4 ? V::passes : V::tooLarge; },
         {4, 1, 2, 3}, 4},
        {"stopped after a pass keeps it", 5, [](int r) { return r == 4 ? V::passes : V::stopped; }, {4, 1}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto search = pdfimagerules::lightestPassing(c.rungs, c.probe);
        EXPECT_EQ(search.probes(), c.probes);
        EXPECT_EQ(search.chosen(), c.chosen);
        EXPECT_FALSE(search.next());
        // A finished search must ignore further verdicts, so recording into a copy has to leave it
        // equal to the original.
        auto after = search;
        after.record(V::passes);
        EXPECT_EQ(after, search);
    }
    EXPECT_TRUE(pdfimagerules::lightestPassing(1, [](int) { return V::stopped; }).stopped());
    int calls = 0;
    EXPECT_THROW(pdfimagerules::lightestPassing(5,
                                                [&](int) {
                                                    // The first answer has to be too large: that makes
                                                    // the search go on to a second probe, whose
                                                    // exception must reach the caller. A fail at the top
                                                    // would end it after one call.
                                                    if (++calls == 2) throw std::runtime_error("probe failed");
                                                    return V::tooLarge;
                                                }),
                 std::runtime_error);
}

}  // namespace
}  // namespace zendry
