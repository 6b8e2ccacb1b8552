/*
 * Checks when illustratorSharingCopy agrees to take the /Private entry out of an /Illustrator
 * dictionary, and what it then returns. The graphs are built in memory in the form they have after
 * loading, so neither qpdf nor files are needed. Each test starts from illustratorDocument,
 * changes a few entries and looks at the optional result. When there is one, its update text holds
 * the changed objects for qpdf, and its expected graph describes the document after that change.
 */
#include "core/pdf/PDFSemanticGraph.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zendry {
namespace {

using nlohmann::json;

// As long as a SHA-256 in hex. The parentheses matter: with braces this would be a two-character
// string, made of character 64 and 'a'.
const std::string kDigest(64, 'a');

json value(json v) { return {{"value", std::move(v)}}; }
// A stream as it looks after loading, with sha256 where the export had datafile.
json stream() { return {{"stream", {{"dict", json::object()}, {"sha256", kDigest}}}}; }

// One page (3 0 R) whose piece dictionary names the /Illustrator dictionary 5 0 R; its /Private
// dictionary 6 0 R names two data streams, 7 0 R and 8 0 R, and the metadata stream 9 0 R.
PDFSemanticGraph illustratorDocument() {
    // The result is returned by value, so each test can change its graph without touching
    // another's.
    PDFSemanticGraph graph;
    graph.version = "1.6";
    graph.objects = {
        {"trailer", value({{"/Root", "1 0 R"}, {"/Size", 10}})},
        {"obj:1 0 R", value({{"/Type", "/Catalog"}, {"/Pages", "2 0 R"}})},
        {"obj:2 0 R", value({{"/Type", "/Pages"}, {"/Kids", {"3 0 R"}}, {"/Count", 1}})},
        {"obj:3 0 R", value({{"/Type", "/Page"},
                             {"/Parent", "2 0 R"},
                             {"/Contents", "4 0 R"},
                             {"/PieceInfo", {{"/Illustrator", "5 0 R"}}}})},
        {"obj:4 0 R", stream()},
        {"obj:5 0 R", value({{"/LastModified", "u:D:20240101120000Z"}, {"/Private", "6 0 R"}})},
        {"obj:6 0 R", value({{"/AIMetaData", "9 0 R"},
                             {"/AIPDFPrivateData1", "7 0 R"},
                             {"/AIPDFPrivateData2", "8 0 R"},
                             {"/ContainerVersion", 11},
                             {"/NumBlock", 2}})},
        {"obj:7 0 R", stream()},
        {"obj:8 0 R", stream()},
        {"obj:9 0 R", stream()},
    };
    return graph;
}

// Returns a reference into the table, so callers edit the graph in place. Use it only for value
// entries that exist: operator[] on a missing key would insert a null and change the graph
// silently.
json& dict(PDFSemanticGraph& graph, const std::string& reference) { return graph.objects["obj:" + reference]["value"]; }

// A second page 10 0 R shaped like the first, pointing at the same /Illustrator dictionary.
void addSecondPage(PDFSemanticGraph& graph, json pieces = {{"/Illustrator", "5 0 R"}}) {
    graph.objects["obj:10 0 R"] = value({{"/Type", "/Page"}, {"/Parent", "2 0 R"}, {"/PieceInfo", std::move(pieces)}});
    // Relies on /Kids being an array, which the braces around the single "3 0 R" above make it.
    dict(graph, "2 0 R")["/Kids"].push_back("10 0 R");
}

TEST(SharingCopy, ThePrivateEntryGoesAndNothingElseChanges) {
    const PDFSemanticGraph original = illustratorDocument();
    const auto copy = original.illustratorSharingCopy();
    ASSERT_TRUE(copy);
    // The update carries the whole remaining dictionary of 5 0 R, not just the removed key, and
    // names no other object.
    EXPECT_EQ(copy->update,
              R"({"qpdf":[{"jsonversion":2},{"obj:5 0 R":{"value":{"/LastModified":"u:D:20240101120000Z"}}}]})");
    // Objects 6 0 R to 9 0 R stay in the expected table although, without /Private, no reference
    // leads to them any more. Only the entry for 5 0 R differs.
    PDFSemanticGraph expected = original;
    expected.objects["obj:5 0 R"] = value({{"/LastModified", "u:D:20240101120000Z"}});
    EXPECT_EQ(copy->expected.objects, expected.objects);
    EXPECT_EQ(copy->expected.version, "1.6");
    // The expected graph is what a copy without the editing data proves equal to; the original is not.
    EXPECT_TRUE(copy->expected.matches(copy->expected));
    EXPECT_TRUE(original.mismatch(copy->expected));
}

TEST(SharingCopy, OnlyTheExactShapeQualifies) {
    struct Case {
        const char* name;
        std::function<void(PDFSemanticGraph&)> change;
        bool qualifies;
    };
    // Near misses around one accepted shape. The page must be a value entry with /Type /Page and
    // hold /PieceInfo directly; /Illustrator must be a reference to a dictionary with /Private and
    // at most /LastModified beside it. /Private itself may be direct or a reference. Data keys
    // need digits at the end, so /AIPDFPrivateData1 passes and /AIPDFPrivateData does not, and
    // each must name a stream.
    const Case cases[] = {
        {"the private dictionary held directly",
         [](auto& g) { dict(g, "5 0 R")["/Private"] = dict(g, "6 0 R"); }, true},
        {"all six allowed private keys",
         [](auto& g) {
             // The base document already has /AIMetaData, /ContainerVersion and /NumBlock; these
             // three make six. The numbered data keys are counted apart from them.
             auto& p = dict(g, "6 0 R");
             for (const char* key : {"/CreatorVersion", "/RoundtripStreamType", "/RoundtripVersion"}) p[key] = 1;
         },
         true},
        {"/Illustrator with only /Private", [](auto& g) { dict(g, "5 0 R").erase("/LastModified"); }, true},
        {"a data key without digits", [](auto& g) { dict(g, "6 0 R")["/AIPDFPrivateData"] = "7 0 R"; }, false},
        {"a data key with a letter", [](auto& g) { dict(g, "6 0 R")["/AIPDFPrivateDataX"] = "7 0 R"; }, false},
        {"a private key outside the six", [](auto& g) { dict(g, "6 0 R")["/Other"] = 1; }, false},
        {"no data key at all",
         [](auto& g) {
             // With both gone only allowed keys are left, and the answer is still no: at least one
             // data key is required.
             dict(g, "6 0 R").erase("/AIPDFPrivateData1");
             dict(g, "6 0 R").erase("/AIPDFPrivateData2");
         },
         false},
        {"a third key in /Illustrator", [](auto& g) { dict(g, "5 0 R")["/ContainerVersion"] = 11; }, false},
        {"/Illustrator without /Private", [](auto& g) { dict(g, "5 0 R").erase("/Private"); }, false},
        {"/Private naming a stream", [](auto& g) { dict(g, "5 0 R")["/Private"] = "7 0 R"; }, false},
        {"a /Pages type", [](auto& g) { dict(g, "3 0 R")["/Type"] = "/Pages"; }, false},
        {"a /Type given by reference", [](auto& g) { dict(g, "3 0 R")["/Type"] = "11 0 R"; }, false},
        {"no /Type", [](auto& g) { dict(g, "3 0 R").erase("/Type"); }, false},
        {"/PieceInfo by reference",
         [](auto& g) {
             // The content is the same as before and only moves behind a reference, so the
             // indirection alone causes the refusal.
             g.objects["obj:11 0 R"] = value(dict(g, "3 0 R")["/PieceInfo"]);
             dict(g, "3 0 R")["/PieceInfo"] = "11 0 R";
         },
         false},
        {"/Illustrator held directly",
         [](auto& g) { dict(g, "3 0 R")["/PieceInfo"]["/Illustrator"] = dict(g, "5 0 R"); }, false},
        {"/Illustrator naming a missing object", [](auto& g) { g.objects.erase("obj:5 0 R"); }, false},
        {"a data key holding a dictionary", [](auto& g) { dict(g, "6 0 R")["/AIPDFPrivateData2"] = json::object(); },
         false},
        {"a data key naming a value entry", [](auto& g) { dict(g, "6 0 R")["/AIPDFPrivateData2"] = "2 0 R"; }, false},
        {"a data key naming a missing object", [](auto& g) { dict(g, "6 0 R")["/AIPDFPrivateData2"] = "12 0 R"; }, false},
        {"a page stored as a stream",
         [](auto& g) {
             // The right side is evaluated first, so the page dictionary is copied out before the
             // assignment replaces the entry it came from.
             g.objects["obj:3 0 R"] = {{"stream", {{"dict", dict(g, "3 0 R")}, {"sha256", kDigest}}}};
         },
         false},
        {"no /PieceInfo anywhere", [](auto& g) { dict(g, "3 0 R").erase("/PieceInfo"); }, false},
        {"two qualifying pages share the dictionary", [](auto& g) { addSecondPage(g); }, true},
        {"other applications' data beside it", [](auto& g) { dict(g, "3 0 R")["/PieceInfo"]["/Other"] = "x"; }, true},
        {"a page that does not qualify names it too",
         [](auto& g) {
             // Page 3 0 R still qualifies, but 10 0 R without /Type does not and also names 5 0 R.
             // One reference from outside the qualifying pages is enough to leave the dictionary
             // alone.
             addSecondPage(g);
             dict(g, "10 0 R").erase("/Type");
         },
         false},
        {"the dictionary named from the catalogue as well", [](auto& g) { dict(g, "1 0 R")["/Keep"] = {"5 0 R"}; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new graph for each case, so changes do not add up.
        PDFSemanticGraph graph = illustratorDocument();
        c.change(graph);
        const auto copy = graph.illustratorSharingCopy();
        // Has to be an ASSERT, since the lines below dereference copy. It also ends the test at
        // the first wrong case.
        ASSERT_EQ(copy.has_value(), c.qualifies);
        if (!copy) continue;
        // Exactly one change, to the /Illustrator dictionary, however many pages point at it.
        const json update = json::parse(copy->update);
        // Index 0 is the header and index 1 the table of changed objects. With two pages sharing 5
        // 0 R the table must still have one entry, not one for each page.
        ASSERT_EQ(update.at("qpdf").at(1).size(), 1u);
        EXPECT_FALSE(update.at("qpdf").at(1).at("obj:5 0 R").at("value").contains("/Private"));
    }
}

TEST(SharingCopy, EachDictionaryIsJudgedByItsOwnReferences) {
    // Two dictionaries, one of them also named by another object: only the other one changes.
    PDFSemanticGraph two = illustratorDocument();
    two.objects["obj:10 0 R"] = value({{"/Type", "/Page"}, {"/PieceInfo", {{"/Illustrator", "12 0 R"}}}});
    // Both /Illustrator dictionaries name the same private dictionary 6 0 R. Sharing that one does
    // not keep 5 0 R from being changed.
    two.objects["obj:12 0 R"] = value({{"/Private", "6 0 R"}});
    // Gives 12 0 R a second reference, from an object that is not a page; 5 0 R is named by its
    // page alone.
    two.objects["obj:13 0 R"] = value({{"/Other", "12 0 R"}});
    const auto copy = two.illustratorSharingCopy();
    ASSERT_TRUE(copy);
    const json changed = json::parse(copy->update).at("qpdf").at(1);
    EXPECT_EQ(changed.size(), 1u);
    EXPECT_TRUE(changed.contains("obj:5 0 R"));
    // The refused dictionary keeps its /Private in the expected graph too, so update and expected
    // graph agree.
    EXPECT_EQ(copy->expected.objects.at("obj:12 0 R"), two.objects.at("obj:12 0 R"));
}

}  // namespace
}  // namespace zendry
