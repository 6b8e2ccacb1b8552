/*
 * Checks the walk through page content that records where each image is drawn, at what resolution,
 * and from how many places it is named. A small in-memory document supplies the object table and
 * the content bytes, which the walk asks for by reference through a callback. The walk follows
 * forms into their own content, carrying the matrix and the resources along. Placements, sites and
 * problems come back keyed or ordered so that they can be compared exactly; the later tests make
 * content unreadable or nesting extreme and expect a reported problem.
 */
#include "core/pdf/PDFImagePlacements.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zendry {
namespace {

using nlohmann::json;
using pdfimageplacements::Placement;

json stream(json dict) { return {{"stream", {{"dict", std::move(dict)}}}}; }
json value(json v) { return {{"value", std::move(v)}}; }
json image(int width, int height) {
    return stream({{"/Type", "/XObject"}, {"/Subtype", "/Image"}, {"/Width", width}, {"/Height", height}});
}
// The extra keys are merged last, so they would also override /Type or /Subtype.
json form(json extra = json::object()) {
    json dict = {{"/Type", "/XObject"}, {"/Subtype", "/Form"}};
    dict.update(extra);
    return stream(dict);
}

// An object table with its content streams, walked over the given pages.
struct Document {
    json objects = json::object();
    std::map<std::string, std::string> content;

    // Empty data is not stored, so the callback in find() answers nullopt for that object. That is
    // how a test makes a stream whose content cannot be read.
    void add(const std::string& reference, json entry, const std::string& data = "") {
        objects["obj:" + reference] = std::move(entry);
        if (!data.empty()) content[reference] = data;
    }
    // A page drawing `data` with its own written-out /Resources holding /XObject `xobjects`.
    void page(const std::string& reference, const std::string& contents, const std::string& data, json xobjects) {
        add(reference, value({{"/Type", "/Page"}, {"/Contents", contents}, {"/Resources", {{"/XObject", xobjects}}}}));
        add(contents, stream(json::object()), data);
    }
    pdfimageplacements::Result find(const std::vector<std::string>& pages, pdfimageplacements::WalkBudget budget = {}) {
        return pdfimageplacements::find(objects, pages,
                                        [&](const std::string& reference) -> std::optional<std::span<const uint8_t>> {
                                            const auto at = content.find(reference);
                                            if (at == content.end()) return std::nullopt;
                                            // The span points into the string held by the content
                                            // map, so the document must stay alive and unchanged
                                            // while the walk runs.
                                            return std::span(reinterpret_cast<const uint8_t*>(at->second.data()),
                                                             at->second.size());
                                        },
                                        budget);
    }
};

TEST(ImagePlacements, MeasuresEveryDrawingOnThePage) {
    struct Case {
        const char* name;
        std::string data;
        std::vector<Placement> placements;
        int64_t sites;
    };
    // A placement is the page index, the box in points and the two resolutions. The image has 200
    // x 100 pixels, so drawn 100 points wide it has 200 / 100 x 72 = 144 dpi. In the turned case
    // the box is 50 wide and 100 high, but the resolution follows the matrix's own sides, 100 and
    // 50, and stays 144 both ways; taken from the box it would be 288 and 72. A site needs no
    // visible drawing, as the all-zero matrix shows.
    const Case cases[] = {
        {"scaled", "q 100 0 0 50 10 20 cm /Im0 Do Q", {{0, {10, 20, 110, 70}, 144, 144}}, 1},
        {"turned", "q 0 100 -50 0 60 20 cm /Im0 Do Q", {{0, {10, 20, 60, 120}, 144, 144}}, 1},
        {"degenerate matrix still a site", "0 0 0 0 0 0 cm /Im0 Do", {}, 1},
        {"drawn twice through one name",
         "q 100 0 0 50 0 0 cm /Im0 Do Q q 200 0 0 100 0 0 cm /Im0 Do Q",
         {{0, {0, 0, 100, 50}, 144, 144}, {0, {0, 0, 200, 100}, 72, 72}},
         1},
        {"two names of one dictionary", "q 100 0 0 50 0 0 cm /Im0 Do /Im1 Do Q",
         {{0, {0, 0, 100, 50}, 144, 144}, {0, {0, 0, 100, 50}, 144, 144}}, 2},
        {"Q on an empty stack keeps the matrix", "100 0 0 50 0 0 cm Q /Im0 Do", {{0, {0, 0, 100, 50}, 144, 144}}, 1},
        {"cm with a non-number among the last six", "100 0 0 50 0 0 cm 1 0 0 /x 0 0 cm /Im0 Do",
         {{0, {0, 0, 100, 50}, 144, 144}}, 1},
        {"cm uses the last six operands", "9 100 0 0 50 0 0 cm /Im0 Do", {{0, {0, 0, 100, 50}, 144, 144}}, 1},
        {"an unknown name", "100 0 0 50 0 0 cm /Nope Do", {}, 0},
    };
    for (const auto& c : cases) {
        Document doc;
        // /Nope exists but holds a number instead of a reference, so drawing it gives neither a
        // site nor a problem.
        doc.page("1 0 R", "2 0 R", c.data, {{"/Im0", "3 0 R"}, {"/Im1", "3 0 R"}, {"/Nope", 5}});
        doc.add("3 0 R", image(200, 100));
        const auto result = doc.find({"1 0 R"});
        EXPECT_TRUE(result.problems.empty()) << c.name;
        const auto placed = result.placements.find("3 0 R");
        EXPECT_EQ(placed == result.placements.end() ? std::vector<Placement>{} : placed->second, c.placements) << c.name;
        const auto sites = result.sites.find("3 0 R");
        EXPECT_EQ(sites == result.sites.end() ? 0 : sites->second, c.sites) << c.name;
    }
}

TEST(ImagePlacements, SitesAreXObjectDictionariesAndNames) {
    const std::string draw = "q 100 0 0 50 0 0 cm /Im0 Do Q";
    // Shared by reference between two pages: one site.
    Document shared;
    shared.add("10 0 R", value({{"/XObject", {{"/Im0", "3 0 R"}}}}));
    for (const auto& [page, contents] : {std::pair{"1 0 R", "5 0 R"}, std::pair{"2 0 R", "6 0 R"}}) {
        shared.add(page, value({{"/Contents", contents}, {"/Resources", "10 0 R"}}));
        shared.add(contents, stream(json::object()), draw);
    }
    shared.add("3 0 R", image(200, 100));
    // Both pages reach the same /XObject dictionary in object 10, so its /Im0 entry counts once
    // however many pages draw it.
    EXPECT_EQ(shared.find({"1 0 R", "2 0 R"}).sites.at("3 0 R"), 1);

    // Written out in each page: one site per page.
    Document own;
    own.page("1 0 R", "5 0 R", draw, {{"/Im0", "3 0 R"}});
    own.page("2 0 R", "6 0 R", draw, {{"/Im0", "3 0 R"}});
    own.add("3 0 R", image(200, 100));
    const auto result = own.find({"1 0 R", "2 0 R"});
    EXPECT_EQ(result.sites.at("3 0 R"), 2);
    // Placements are in page order, and page is the position in the list given to find(), counted
    // from 0.
    EXPECT_EQ(result.placements.at("3 0 R").back().page, 1);

    // Written out once on the page tree's root and inherited by both pages: one site, keyed by the root.
    Document inherited;
    inherited.add("1 0 R", value({{"/Type", "/Pages"}, {"/Resources", {{"/XObject", {{"/Im0", "3 0 R"}}}}}}));
    for (const auto& [page, contents] : {std::pair{"7 0 R", "5 0 R"}, std::pair{"8 0 R", "6 0 R"}}) {
        // No /Resources here, so the walk has to climb /Parent to find /Im0.
        inherited.add(page, value({{"/Contents", contents}, {"/Parent", "1 0 R"}}));
        inherited.add(contents, stream(json::object()), draw);
    }
    inherited.add("3 0 R", image(200, 100));
    const auto climbed = inherited.find({"7 0 R", "8 0 R"});
    EXPECT_EQ(climbed.sites.at("3 0 R"), 1);
    EXPECT_EQ(climbed.placements.at("3 0 R").size(), 2u);
}

TEST(ImagePlacements, FormsCarryTheirMatrixAndResources) {
    Document doc;
    doc.page("1 0 R", "2 0 R", "q 2 0 0 2 10 10 cm /Fm0 Do Q /Fm1 Do",
             {{"/Fm0", "4 0 R"}, {"/Fm1", "6 0 R"}, {"/Im0", "3 0 R"}});
    // Its own resources, a matrix that doubles again, and a drawing of itself that is ignored.
    doc.add("4 0 R", form({{"/Matrix", {2, 0, 0, 2, 0, 0}}, {"/Resources", {{"/XObject", {{"/X", "3 0 R"}, {"/Me", "4 0 R"}}}}}}),
            "q 50 0 0 25 0 0 cm /X Do Q /Me Do");
    // A five-element matrix counts as none; without resources of its own it draws through the page's.
    doc.add("6 0 R", form({{"/Matrix", {3, 0, 0, 3, 0}}}), "100 0 0 50 0 0 cm /Im0 Do");
    doc.add("3 0 R", image(200, 100));
    const auto result = doc.find({"1 0 R"});
    EXPECT_TRUE(result.problems.empty());
    // Through form 4 the image is 50 x 25, doubled by /Matrix to 100 x 50 and by the page's cm to
    // 200 x 100, then moved by 10: the box 10, 10, 210, 110 at 72 dpi. Had form 6's short matrix
    // counted, its drawing would be 300 x 150 instead of 100 x 50. The two sites are /X in form 4
    // and /Im0 on the page.
    EXPECT_EQ(result.placements.at("3 0 R"),
              (std::vector<Placement>{{0, {10, 10, 210, 110}, 72, 72}, {0, {0, 0, 100, 50}, 144, 144}}));
    EXPECT_EQ(result.sites.at("3 0 R"), 2);
}

TEST(ImagePlacements, NestingStopsAtTwelveForms) {
    Document doc;
    const int forms = 13;
    doc.page("1 0 R", "2 0 R", "/F1 Do", {{"/F1", "101 0 R"}});
    for (int i = 1; i <= forms; ++i) {
        const std::string next = "/F" + std::to_string(i + 1);
        json resources = {{"/XObject", {{next, std::to_string(101 + i) + " 0 R"}, {"/Im0", "3 0 R"}}}};
        // Each form draws the image before it goes deeper, so the placements count the forms
        // entered. The cm has no q around it and multiplies from level to level, which is why only
        // the number of placements is checked.
        doc.add(std::to_string(100 + i) + " 0 R", form({{"/Resources", resources}}), "100 0 0 50 0 0 cm /Im0 Do " + next + " Do");
    }
    doc.add("3 0 R", image(200, 100));
    const auto result = doc.find({"1 0 R"});
    EXPECT_EQ(result.problems, std::vector<std::string>{"form nesting over 12"});
    // Form 13 is refused before its content is walked, so the missing object 114 it names does not
    // matter.
    EXPECT_EQ(result.placements.at("3 0 R").size(), 12u);
}

TEST(ImagePlacements, UnreadableContentIsAProblem) {
    Document doc;
    doc.add("1 0 R", value({{"/Contents", {"2 0 R", {{"/Length", 3}}}}}));  // a direct dictionary in the list
    doc.add("2 0 R", stream(json::object()), "q Q");
    doc.add("4 0 R", value({{"/Contents", "9 0 R"}}));                         // a missing object
    doc.add("5 0 R", value({{"/Contents", "6 0 R"}}));                         // a list object of streams
    doc.add("6 0 R", value({"2 0 R", "2 0 R"}));
    doc.add("7 0 R", value({{"/Type", "/Page"}}));                             // no contents at all
    doc.page("8 0 R", "10 0 R", "/Fm0 Do", {{"/Fm0", "11 0 R"}});
    doc.add("11 0 R", form());                                                  // its content was never read
    // The numbers are positions in the page list. Object 5, whose /Contents leads to an array of
    // streams, and object 7, with no contents, are fine; object 12 is not in the table and adds no
    // problem either. One bad page does not stop the walk over the next ones.
    EXPECT_EQ(doc.find({"1 0 R", "4 0 R", "5 0 R", "7 0 R", "8 0 R", "12 0 R"}).problems,
              (std::vector<std::string>{"page 0 content unreadable", "page 1 content unreadable", "form 11 0 R unreadable"}));
}

TEST(ImagePlacements, FormsDrawingEachOtherManyTimesEndWithinTheBudget) {
    // Each of 12 forms draws the next ten times: 10^12 drawings without a budget.
    Document doc;
    doc.page("1 0 R", "2 0 R", "/F1 Do", {{"/F1", "101 0 R"}});
    for (int i = 1; i <= 12; ++i) {
        std::string data;
        for (int k = 0; k < 10; ++k) data += "q /N Do /Im0 Do Q ";
        doc.add(std::to_string(100 + i) + " 0 R",
                form({{"/Resources", {{"/XObject", {{"/N", std::to_string(101 + i) + " 0 R"}, {"/Im0", "3 0 R"}}}}}}), data);
    }
    doc.add("3 0 R", image(200, 100));
    const auto result = doc.find({"1 0 R"});
    EXPECT_EQ(result.problems, std::vector<std::string>{pdfimageplacements::walkTooLarge});
    // Besides the default budget, two budgets with one limit set far lower than the others must
    // end the walk too. The problem appears once, however many drawings were left.
    for (const pdfimageplacements::WalkBudget tight : {pdfimageplacements::WalkBudget{1'000'000, 1'000, 1'000'000},
                                                       pdfimageplacements::WalkBudget{1'000'000, 1'000'000'000, 100}})
        EXPECT_EQ(doc.find({"1 0 R"}, tight).problems, std::vector<std::string>{pdfimageplacements::walkTooLarge});
}

TEST(ImagePlacements, ReferenceCountsAndReferenceTexts) {
    const json objects = {{"obj:3 0 R", value({{"/Kids", {"2 0 R", "2 0 R"}}, {"/Parent", "1 0 R"}, {"/N", 2}})},
                          {"trailer", value({{"/Root", "1 0 R"}, {"2 0 R", true}})}};
    const auto counts = pdfimageplacements::referenceCounts(objects);
    // Only values count, not keys: the trailer's key "2 0 R" is left out, so object 2 has just its
    // two /Kids entries. Object 1 is counted once in /Parent and once in /Root.
    EXPECT_EQ(counts, (std::map<std::string, int64_t>{{"1 0 R", 2}, {"2 0 R", 2}}));

    // The whole text has to match, so a single space at either end is enough to refuse it.
    for (const json& refused : {json("12 0 R "), json(" 12 0 R"), json("12 R"), json(12)})
        EXPECT_FALSE(pdfimageplacements::isReference(&refused)) << refused.dump();
    const json accepted = "12 0 R";
    EXPECT_EQ(pdfimageplacements::isReference(&accepted), "12 0 R");
}

}  // namespace
}  // namespace zendry
