/*
 * Checks the comparison that decides whether a rewritten PDF still holds the same document as its
 * original. Both sides are JSON object tables, walked together from the trailer; references are
 * followed and paired, so object numbers may change while the structure may not. The answer is
 * nothing when they agree, otherwise a text with the path to the first difference. The tests build
 * a small document, renumber or alter a copy, and compare the whole text, including the limits on
 * size and depth and the images declared as replaced.
 */
#include "core/pdf/PDFSemanticGraph.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zendry {
namespace {

using nlohmann::json;
using Replacements = PDFSemanticGraph::Replacements;

const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');

// Needed because std::string(n, c) repeats a single char, while é takes two bytes in UTF-8.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

json valueEntry(json value) { return json{{"value", std::move(value)}}; }
json streamEntry(json dict, const std::string& sha256) {
    return json{{"stream", json{{"dict", std::move(dict)}, {"sha256", sha256}}}};
}

// A small document: catalogue, page tree with one page, its content and one image.
json document(const std::string& contentDigest = kDigestA, json image = {}) {
    // The default argument is a JSON null, which selects this 8 x 4 Flate image with digest B; a
    // test passes its own entry to put something else at object 5.
    if (image.is_null())
        image = streamEntry({{"/Subtype", "/Image"}, {"/Width", 8}, {"/Height", 4}, {"/Filter", "/FlateDecode"},
                             {"/Length", 20}},
                            kDigestB);
    return json{
        {"obj:1 0 R", valueEntry({{"/Type", "/Catalog"}, {"/Pages", "2 0 R"}})},
        {"obj:2 0 R", valueEntry({{"/Type", "/Pages"}, {"/Kids", {"3 0 R"}}, {"/Count", 1}})},
        {"obj:3 0 R", valueEntry({{"/Type", "/Page"},
                                  {"/Parent", "2 0 R"},
                                  {"/MediaBox", {0, 0, 612, 792.5}},
                                  {"/Contents", "4 0 R"},
                                  {"/Resources", {{"/XObject", {{"/Im1", "5 0 R"}}}}}})},
        {"obj:4 0 R", streamEntry({{"/Length", 30}}, contentDigest)},
        {"obj:5 0 R", image},
        {"trailer", valueEntry({{"/Root", "1 0 R"}, {"/Size", 6}})},
    };
}

PDFSemanticGraph graph(json objects, std::string version = "1.4") { return {std::move(objects), std::move(version)}; }

// The same document with every object number moved up by 10, an xref-stream trailer and version 1.5.
json renumbered(json objects) {
    json out = json::object();
    // The lambda receives itself as self because a lambda cannot name itself to recurse. Only
    // string values that are references change: "3 0 R" becomes "13 0 R", while numbers such as
    // /Size or /Length and all dictionary keys stay. The generation is written as 0, which fits
    // the references used in these tests.
    const auto shift = [](json& value, auto& self) -> void {
        if (value.is_string()) {
            const std::string text = value.get<std::string>();
            if (pdfobjects::isReference(text)) value = std::to_string(std::stoi(text) + 10) + " 0 R";
        } else if (value.is_structured()) {
            for (auto& member : value) self(member, self);
        }
    };
    for (auto& [key, entry] : objects.items()) {
        json moved = entry;
        shift(moved, shift);
        // The key without its leading "obj:" starts with the object number, so "obj:5 0 R" moves
        // to 15 in step with the references to it. The trailer has no number and keeps its key.
        out[key == "trailer" ? key : pdfobjects::entryKey(std::to_string(std::stoi(key.substr(4)) + 10) + " 0 R")] =
            moved;
    }
    return out;
}

TEST(PDFProof, RewritesThatKeepTheDocument) {
    const auto original = graph(document());
    EXPECT_EQ(original.mismatch(original), std::nullopt);

    json copy = renumbered(document());
    // The whole trailer is replaced, so /Root must already carry the shifted number 11. The other
    // keys describe how the file is stored, not the document, and may differ as long as /Type is
    // /XRef.
    copy["trailer"]["value"] = {{"/Root", "11 0 R"},
                                {"/Type", "/XRef"},
                                {"/W", {1, 2, 1}},
                                {"/Index", {0, 16}},
                                {"/Filter", "/FlateDecode"},
                                {"/DecodeParms", {{"/Columns", 4}}},
                                {"/Length", 40},
                                {"/Size", 17},
                                {"/Prev", 900},
                                {"/XRefStm", 12},
                                {"/ID", {"b:00", "b:11"}}};
    EXPECT_EQ(original.mismatch(graph(copy, "1.5")), std::nullopt);
    // The other way round: an xref-stream original against a classic trailer.
    EXPECT_EQ(graph(copy, "1.5").mismatch(graph(document(), "1.5")), std::nullopt);
    // Without /Type /XRef, the stream keys are the document's own and must match.
    copy["trailer"]["value"].erase("/Type");
    // /ID and /Prev are still ignored. Keys are listed in sorted order and five at most, so /ID
    // would stand before /Index and /Prev before /W if they counted.
    EXPECT_EQ(original.mismatch(graph(copy, "1.5")),
              R"(trailer: keys differ: ["/DecodeParms", "/Filter", "/Index", "/Length", "/W"])");
}

TEST(PDFProof, Versions) {
    struct Case {
        const char* original;
        const char* copy;
        bool agree;
    };
    // The copy may keep the version or raise it to 1.5, and nothing else: 1.4 to 1.6 is refused
    // although it is a rise, and so is any lowering, such as 1.7 to 1.5.
    for (const Case& c : {Case{"1.4", "1.5", true}, Case{"1.0", "1.5", true}, Case{"1.5", "1.4", false},
                          Case{"1.7", "1.5", false}, Case{"2.0", "2.0", true}, Case{"1.4", "1.6", false}}) {
        SCOPED_TRACE(std::string(c.original) + " -> " + c.copy);
        const auto answer = graph(document(), c.original).mismatch(graph(document(), c.copy));
        EXPECT_EQ(answer, c.agree ? std::nullopt : std::optional<std::string>("the PDF version differs"));
    }
}

TEST(PDFProof, EveryDifferenceText) {
    const json doc = document();
    json noTrailer = doc;
    noTrailer.erase("trailer");
    json trailerNotAMap = doc;
    trailerNotAMap["trailer"] = valueEntry("1 0 R");

    const auto changed = [&](auto edit) {
        json copy = doc;
        edit(copy);
        return copy;
    };
    // These tables have no /Root or pages, which keeps the expected paths short. The second
    // argument adds objects that the trailer can refer to.
    const auto trailerOnly = [](json trailer, json extra = json::object()) {
        json objects = std::move(extra);
        objects["trailer"] = valueEntry(std::move(trailer));
        return objects;
    };
    json sevenKeys = json::object();
    for (const char* key : {"/G", "/B", "/F", "/A", "/E", "/C", "/D"}) sevenKeys[key] = 1;
    // Two objects with equal content, so in the cases that use them only the pairing of the
    // numbers can differ, not the values.
    const json oneObject = {{"obj:1 0 R", valueEntry(1)}, {"obj:2 0 R", valueEntry(1)}};

    struct Case {
        const char* name;
        json original;
        json copy;
        std::optional<std::string> answer;
    };
    // In a path, an arrow marks a followed reference, and the double slash is a separator before a
    // key that has its own slash. Pairing is one to one: neither may one original object have two
    // copies, nor two originals share one. Shown values are cut to 40 characters: "u:", 20 x and
    // 18 of the 21 é make 40, and so do the 10 characters of [{"/Key":" with 30 k. The bytes FF FE
    // are not UTF-8, so they cannot be written out as JSON.
    const Case cases[] = {
        {"no trailer in the copy", doc, noTrailer, "no trailer"},
        {"a trailer value that is not a dictionary", trailerNotAMap, doc, "no trailer"},
        {"a changed content stream", doc, document(kDigestB),
         "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[0]→3 0 R/value//Contents→4 0 R/stream/sha256: "
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa is not bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
        {"a name against a reference", doc, changed([](json& c) { c["obj:3 0 R"]["value"]["/Contents"] = "/X"; }),
         "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[0]→3 0 R/value//Contents: a reference on one side only"},
        {"texts cut at 40 characters, not bytes", trailerOnly({{"/T", "u:" + std::string(20, 'x') + repeat("é", 21)}}),
         trailerOnly({{"/T", "u:short"}}), "trailer//T: u:" + std::string(20, 'x') + repeat("é", 18) + " is not u:short"},
        {"an original object paired twice", trailerOnly({{"/A", "1 0 R"}, {"/B", "1 0 R"}}, oneObject),
         trailerOnly({{"/A", "1 0 R"}, {"/B", "2 0 R"}}, oneObject), "trailer//B: 1 0 R maps to 1 0 R and 2 0 R"},
        {"two equal objects merged in the copy", trailerOnly({{"/A", "1 0 R"}, {"/B", "2 0 R"}}, oneObject),
         trailerOnly({{"/A", "2 0 R"}, {"/B", "2 0 R"}}, oneObject), "trailer//B: 2 0 R is already the copy of 1 0 R"},
        {"a missing object", doc, changed([](json& c) { c.erase("obj:4 0 R"); }),
         "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[0]→3 0 R/value//Contents: 4 0 R or 4 0 R is missing"},
        {"seven keys differ, five are shown", trailerOnly(sevenKeys), trailerOnly(json::object()),
         R"(trailer: keys differ: ["/A", "/B", "/C", "/D", "/E"])"},
        {"keys are quoted with escapes", trailerOnly({{"/A\"b\\", 1}}), trailerOnly(json::object()),
         R"(trailer: keys differ: ["/A\"b\\"])"},
        {"array lengths", doc, changed([](json& c) { c["obj:3 0 R"]["value"]["/MediaBox"].push_back(1); }),
         "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[0]→3 0 R/value//MediaBox: array lengths 4 and 5"},
        {"numbers", trailerOnly({{"/N", 3}}), trailerOnly({{"/N", 4}}), "trailer//N: [3] is not [4]"},
        {"an integer against a real", trailerOnly({{"/N", 1}}), trailerOnly({{"/N", 1.0}}),
         "trailer//N: [1] is not [1.0]"},
        {"a text against a number", trailerOnly({{"/N", "/One"}}), trailerOnly({{"/N", 1}}),
         "trailer//N: [\"/One\"] is not [1]"},
        {"a dictionary against an array, cut to 40", trailerOnly({{"/N", {{"/Key", std::string(60, 'k')}}}}),
         trailerOnly({{"/N", {true, nullptr}}}),
         "trailer//N: [{\"/Key\":\"" + std::string(30, 'k') + " is not [[true,null]]"},
        {"a value that is not JSON", trailerOnly({{"/N", std::string("\xFF\xFE")}}), trailerOnly({{"/N", 1}}),
         "trailer//N: a value that is not JSON"},
        {"equal reals", trailerOnly({{"/N", 0.25}}), trailerOnly({{"/N", 0.25}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graph(c.original).mismatch(graph(c.copy)), c.answer);
    }
}

TEST(PDFProof, SharedObjectsAndCyclesAreWalkedOnce) {
    // /Parent links back up the tree, and two pages share one content stream.
    json doc = document();
    // The new page 6 is a copy of page 3, so both name object 4 as contents. The second visit to
    // that pair must be accepted without walking it again, and /Parent must not send the walk
    // round in circles.
    doc["obj:2 0 R"]["value"]["/Kids"] = {"3 0 R", "6 0 R"};
    doc["obj:6 0 R"] = doc["obj:3 0 R"];
    EXPECT_EQ(graph(doc).mismatch(graph(renumbered(doc))), std::nullopt);
    // The copy gives the second page a content stream of its own: the pairing 4 -> 14 is already taken.
    json copy = renumbered(doc);
    // Object 17 has the same content as 14, so it is the second partner for object 4 that is
    // refused, not a difference in the data.
    copy["obj:16 0 R"]["value"]["/Contents"] = "17 0 R";
    copy["obj:17 0 R"] = copy["obj:14 0 R"];
    EXPECT_EQ(graph(doc).mismatch(graph(copy)),
              "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[1]→6 0 R/value//Contents: 4 0 R maps to 14 0 R and "
              "17 0 R");
}

TEST(PDFProof, VisitAndDepthLimits) {
    // The trailer and its /A array take two visits; the elements take the rest.
    const auto wide = [](size_t elements) {
        return graph(json{{"trailer", valueEntry({{"/A", json(std::vector<int>(elements, 0))}})}});
    };
    EXPECT_EQ(wide(99'997).mismatch(wide(99'997)), std::nullopt);
    // The element with index 99,997 is visit number 100,000 and is refused; with one element fewer
    // the walk ends at 99,999 visits and passes. The limit holds even though both sides are
    // identical.
    EXPECT_EQ(wide(99'998).mismatch(wide(99'998)), "trailer//A[99997]: too many nodes or too deep");

    // The trailer is at depth 0 and /A at depth 1; each nested array goes one deeper.
    const auto deep = [](int depth) {
        json node = 0;
        // Runs depth - 1 times, which puts the innermost 0 at exactly the given depth. json::array
        // is spelled out because a brace list around a single JSON value may copy it instead of
        // wrapping it.
        for (int d = depth; d > 1; --d) node = json::array({node});
        return graph(json{{"trailer", valueEntry({{"/A", node}})}});
    };
    EXPECT_EQ(deep(199).mismatch(deep(199)), std::nullopt);
    std::string path = "trailer//A";
    // 199 steps below /A at depth 1 lead to depth 200, the first one refused.
    for (int i = 0; i < 199; ++i) path += "[0]";
    EXPECT_EQ(deep(200).mismatch(deep(200)), path + ": too many nodes or too deep");
}

TEST(PDFProof, DeclaredReplacements) {
    const json original = document();
    const json jpegDict = {{"/Subtype", "/Image"}, {"/Width", 4}, {"/Height", 2}, {"/Filter", "/DCTDecode"},
                           {"/Length", 999}};
    // The copy is renumbered, so its image is object 15, while its default digest A differs from
    // the original's B: the bytes really have changed.
    const auto copyWith = [&](json dict, const std::string& digest = kDigestA) {
        return graph(renumbered(document(kDigestA, streamEntry(std::move(dict), digest))));
    };
    // The key is the object's number in the original, not in the copy. The digest and the size
    // describe what the copy must contain.
    const auto declared = [](std::optional<int64_t> w, std::optional<int64_t> h, const std::string& digest = kDigestA) {
        return Replacements{{"5 0 R", {digest, w, h}}};
    };
    const std::string at = "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[0]→3 0 R/value//Resources//XObject//Im1: ";
    json keptSize = jpegDict;
    keptSize["/Width"] = 8;
    keptSize["/Height"] = 4;
    json realSize = jpegDict;
    realSize["/Width"] = 4.7;
    json nameWidth = jpegDict;
    nameWidth["/Width"] = "/Four";
    json arrayFilter = jpegDict;
    arrayFilter["/Filter"] = {"/DCTDecode"};
    json withParms = jpegDict;
    withParms["/DecodeParms"] = {{"/ColorTransform", 1}};
    json extraKey = jpegDict;
    extraKey["/Interpolate"] = true;

    struct Case {
        const char* name;
        PDFSemanticGraph copy;
        Replacements replacing;
        std::optional<std::string> answer;
    };
    // A declared image must be a stream on both sides, carry the declared digest and have
    // /DCTDecode as a single name without /DecodeParms. Its /Filter and /Length may then differ,
    // but the rest is still compared, so an added /Interpolate fails. Size is tested only when
    // both sides are declared: 4.7 counts as 4, and a lone width of 4 does not object to the kept
    // width of 8. With no size declared, the original 8 x 4 must stay. Declaring an object the
    // walk does not reach is no error.
    const Case cases[] = {
        {"the declared digest and size", copyWith(jpegDict), declared(4, 2), std::nullopt},
        {"a real width counts by its integer part", copyWith(realSize), declared(4, 2), std::nullopt},
        {"no size declared: the original's size kept", copyWith(keptSize), declared({}, {}), std::nullopt},
        {"no size declared: a new size fails", copyWith(jpegDict), declared({}, {}),
         "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[0]→3 0 R/value//Resources//XObject//Im1→5 0 R//Height: "
         "[4] is not [2]"},
        {"only one side declared tests nothing", copyWith(keptSize), declared(4, {}), std::nullopt},
        {"not declared at all", copyWith(jpegDict), {},
         "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[0]→3 0 R/value//Resources//XObject//Im1→5 0 R/stream/"
         "dict//Filter: /FlateDecode is not /DCTDecode"},
        {"other bytes", copyWith(jpegDict, kDigestB), declared(4, 2), at + "5 0 R does not carry the declared bytes"},
        {"a filter array", copyWith(arrayFilter), declared(4, 2), at + "5 0 R is not a DCT stream alone"},
        {"decode parameters", copyWith(withParms), declared(4, 2), at + "5 0 R is not a DCT stream alone"},
        {"a width that is a name", copyWith(nameWidth), declared(4, 2), at + "5 0 R does not carry the declared size"},
        {"another size", copyWith(jpegDict), declared(4, 3), at + "5 0 R does not carry the declared size"},
        {"a key added", copyWith(extraKey), declared(4, 2),
         "trailer//Root→1 0 R/value//Pages→2 0 R/value//Kids[0]→3 0 R/value//Resources//XObject//Im1→5 0 R: keys "
         "differ: [\"/Interpolate\"]"},
        {"a value entry in the copy", graph(renumbered(document(kDigestA, valueEntry(jpegDict)))), declared(4, 2),
         at + "5 0 R is declared replaced but is not a stream on both sides"},
        {"a replacement never reached", graph(renumbered(original)), Replacements{{"9 0 R", {kDigestB, 1, 1}}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graph(original).mismatch(c.copy, c.replacing), c.answer);
        // matches() has to give the same verdict as mismatch() with the same replacements, without
        // the text.
        EXPECT_EQ(graph(original).matches(c.copy, c.replacing), !c.answer.has_value());
    }
}

}  // namespace
}  // namespace zendry
