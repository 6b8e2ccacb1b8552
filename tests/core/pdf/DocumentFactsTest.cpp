/*
 * Checks three sets of facts about a PDF: the types of its actions and the refusal they lead to,
 * its archival class with whether object streams are allowed, and the image pixels its pages can
 * draw. The action and pixel tests first build qpdf's JSON object table by hand and compare
 * against expected answers. The last two tests write a real file, export it with qpdf and ask the
 * same functions, so they are skipped where qpdf is absent.
 */
#include "core/pdf/PDFActions.hpp"
#include "core/pdf/PDFArchival.hpp"
#include "core/pdf/PDFPagePixels.hpp"

#include "tests/helpers/PdfWriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zendry {
namespace {

using nlohmann::json;
using refusals::PDFFeature;
using Types = std::vector<std::string>;

// Wraps a plain object as the table holds it, under a value key; a stream instead keeps its
// dictionary under stream and dict.
json value(json v) { return {{"value", std::move(v)}}; }
json stream(json dict) { return {{"stream", {{"dict", std::move(dict)}}}}; }

Types sorted(Types types) {
    std::sort(types.begin(), types.end());
    return types;
}

TEST(PDFActions, TablesOfActions) {
    const json catalogGoTo = {{"obj:1 0 R", value({{"/Type", "/Catalog"}, {"/OpenAction", "2 0 R"}})},
                              {"obj:2 0 R", value({{"/Type", "/Action"}, {"/S", "/GoTo"}, {"/D", {"3 0 R", "/Fit"}}})}};
    // A copy turned into a loop: 2 0 R leads to the script in 4 0 R, whose /Next leads back to 2 0
    // R. A walk that did not remember where it had been would not end.
    json gotoThenScript = catalogGoTo;
    gotoThenScript["obj:2 0 R"]["value"]["/Next"] = "4 0 R";
    gotoThenScript["obj:4 0 R"] = value({{"/Type", "/Action"}, {"/S", "/JavaScript"}, {"/Next", "2 0 R"}});
    const auto link = [](json action) {
        return json{{"obj:5 0 R", value({{"/Type", "/Annot"}, {"/Subtype", "/Link"}, {"/A", std::move(action)}})}};
    };
    json pageScripts = {{"obj:6 0 R", value({{"/Type", "/Page"}, {"/AA", {{"/O", "7 0 R"}, {"/C", "8 0 R"}}}})},
                        {"obj:7 0 R", value({{"/S", "/JavaScript"}})},
                        {"obj:8 0 R", value({{"/S", "/JavaScript"}})}};
    json linkAndLaunch = link({{"/S", "/GoTo"}});
    linkAndLaunch["obj:9 0 R"] = value({{"/Type", "/Annot"}, {"/A", {{"/S", "/Launch"}}}});

    struct Case {
        const char* name;
        json objects;
        Types types;
        Types opening;
        std::optional<PDFFeature> refusal;
    };
    // What opens by itself is judged more strictly than what a reader clicks: a URI link passes, a
    // URI open action is refused. An open GoTo passes in both forms, and an open destination array
    // is no action at all, so both lists stay empty.
    const Case cases[] = {
        {"an empty table", json::object(), {}, {}, std::nullopt},
        {"only URI links", link({{"/S", "/URI"}, {"/URI", "u:https://example.org"}}), {"/URI"}, {}, std::nullopt},
        {"an open GoTo, its own /Type aside", catalogGoTo, {}, {"/GoTo"}, std::nullopt},
        {"an inline open GoTo", {{"obj:1 0 R", value({{"/OpenAction", {{"/Type", "/Action"}, {"/S", "/GoTo"}}}})}},
         {}, {"/GoTo"}, std::nullopt},
        {"an open destination array", {{"obj:1 0 R", value({{"/OpenAction", {"3 0 R", "/Fit"}}})}}, {}, {}, std::nullopt},
        {"an open GoTo whose /Next is a script, in a loop", gotoThenScript, {"/GoTo", "/JavaScript", "/JavaScript"},
         {"/GoTo", "/JavaScript"}, PDFFeature::automaticActions},
        {"a GoTo link", link({{"/S", "/GoTo"}}), {"/GoTo"}, {}, PDFFeature::pageLinks},
        {"a named link", link({{"/S", "/Named"}, {"/N", "/NextPage"}}), {"/Named"}, {}, PDFFeature::pageLinks},
        {"a link and a launch", linkAndLaunch, {"/GoTo", "/Launch"}, {}, PDFFeature::automaticActions},
        {"a submit link", link({{"/S", "/SubmitForm"}}), {"/SubmitForm"}, {}, PDFFeature::automaticActions},
        {"page scripts through /AA", pageScripts, {"/JavaScript", "/JavaScript"}, {}, PDFFeature::automaticActions},
        {"a URI open action", {{"obj:1 0 R", value({{"/OpenAction", {{"/S", "/URI"}, {"/URI", "u:https://example.org"}}}})}},
         {}, {"/URI"}, PDFFeature::automaticActions},
        {"an open action on a stream dictionary", {{"obj:1 0 R", stream({{"/OpenAction", {{"/S", "/Launch"}}}})}}, {},
         {"/Launch"}, PDFFeature::automaticActions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = pdfactions::collectActionTypes(c.objects);
        EXPECT_EQ(sorted(found.types), sorted(c.types));
        EXPECT_EQ(sorted(found.opening), sorted(c.opening));
        // Compared without sorting: the single-list functions have to give the same order as the
        // combined one.
        EXPECT_EQ(pdfactions::types(c.objects), found.types);
        EXPECT_EQ(pdfactions::opening(c.objects), found.opening);
        EXPECT_EQ(pdfactions::refusal(c.objects), c.refusal);
    }
}

TEST(PDFArchival, ObjectStreamsByPart) {
    // Parts 2 to 4 allow object streams; part 1 does not, and neither does a packet that is absent
    // or whose part cannot be read. The part may be an attribute in either kind of quotes, with
    // spaces around the equals sign, or an element with spaces around the digit. Without quotes,
    // as in pdfaid:part=2, it does not count.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},
        {std::string("<rdf:Description pdfaid:part=\"1\" pdfaid:conformance=\"B\"/>"), false},
        {std::string("<rdf:Description pdfaid:part='2' pdfaid:conformance='B'/>"), true},
        {std::string("<pdfaid:part>3</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance>"), true},
        {std::string("<pdfaid:part> 4 </pdfaid:part>"), true},
        {std::string("pdfaid:part = \"2\""), true},
        {std::string("<pdfaid:conformance>B</pdfaid:conformance>"), false},  // no part: read as part 1
        {std::string("pdfaid:part=\"x\""), false},
        {std::string("pdfaid:part=2"), false},
    };
    for (const auto& [xmp, allowed] : cases) EXPECT_EQ(pdfarchival::allowsObjectStreams(xmp), allowed) << xmp.value_or("none");
}

TEST(PDFArchival, Classes) {
    const std::string pdfA = "<x:xmpmeta><rdf:Description pdfaid:part=\"2\" pdfaid:conformance=\"B\"/></x:xmpmeta>";
    const std::string pdfX = "<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>";
    struct Case {
        const char* name;
        std::optional<std::string> xmp;
        // The /S of each output intent, with an empty string for an intent that has none.
        Types intents;
        PDFArchival archival;
    };
    // The metadata decides first: an intent alone, even /GTS_PDFX, leaves the class at none. Once
    // PDF/A is identified, /GTS_PDFA1 changes nothing, while /GTS_PDFX or an intent without /S
    // raises it to printProduction, as does a PDF/X mark in the packet.
    const Case cases[] = {
        {"no packet", std::nullopt, {"/GTS_PDFX"}, PDFArchival::none},
        {"no identification", std::string("<x:xmpmeta/>"), {"/GTS_PDFX"}, PDFArchival::none},
        {"PDF/A without intents", pdfA, {}, PDFArchival::pdfA},
        {"PDF/A with its intent", pdfA, {"/GTS_PDFA1"}, PDFArchival::pdfA},
        {"PDF/A with a print intent", pdfA, {"/GTS_PDFA1", "/GTS_PDFX"}, PDFArchival::printProduction},
        {"PDF/A with an intent without /S", pdfA, {""}, PDFArchival::printProduction},
        {"PDF/X and PDF/A", pdfA + pdfX, {"/GTS_PDFA1"}, PDFArchival::printProduction},
        {"capitals do not count", std::string("PDFAID:PART=\"1\""), {}, PDFArchival::none},
        {"only the conformance", std::string("pdfaid:conformance=\"A\""), {}, PDFArchival::pdfA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pdfarchival::classify(c.xmp, c.intents), c.archival);
    }
}

// Sizes are json so that a case can pass a reference, a fraction or a negative number. The default
// for extra is an empty object because update accepts objects only.
json imageOf(json width, json height, json extra = json::object()) {
    json dict = {{"/Subtype", "/Image"}, {"/Width", std::move(width)}, {"/Height", std::move(height)}};
    dict.update(extra);
    return stream(dict);
}

TEST(PDFPagePixels, PageTotals) {
    // Image 10 counts 4000 x 3000 plus its equal soft mask, so 24,000,000. Image 11 counts 10 x
    // 10, the fraction dropped, plus the 2 x 3 of its mask, so 106. Images 12 and 17 add nothing:
    // one has its width behind a reference, the other a negative width.
    const json objects = {
        {"obj:1 0 R", value({{"/Type", "/Pages"}, {"/Resources", {{"/XObject", {{"/A", "10 0 R"}}}}}})},
        {"obj:2 0 R", value({{"/Type", "/Page"}, {"/Parent", "1 0 R"}})},  // inherits
        {"obj:3 0 R", value({{"/Type", "/Page"}, {"/Parent", "1 0 R"}, {"/Resources", json::object()}})},
        {"obj:4 0 R", value({{"/Type", "/Page"}, {"/Parent", "99 0 R"}})},
        {"obj:5 0 R",
         value({{"/Resources", {{"/XObject", {{"/X", "10 0 R"}, {"/Y", "10 0 R"}, {"/S", "11 0 R"}, {"/N", "17 0 R"}}}}}})},
        {"obj:6 0 R", value({{"/Resources", {{"/XObject", {{"/F", "20 0 R"}}}, {"/Pattern", "21 0 R"}}}})},
        {"obj:7 0 R", value({{"/Resources", {{"/Font", {{"/T3", "30 0 R"}}}, {"/XObject", {{"/W", "12 0 R"}}}}}})},
        {"obj:8 0 R", value({{"/Resources", {{"/XObject", {{"/A", "13 0 R"}, {"/B", "13 0 R"}}}}}})},
        {"obj:10 0 R", imageOf(4000, 3000, {{"/SMask", "14 0 R"}})},
        {"obj:14 0 R", imageOf(4000, 3000)},
        {"obj:11 0 R", imageOf(10, 10.9, {{"/Mask", "15 0 R"}})},
        {"obj:15 0 R", imageOf(2, 3)},
        {"obj:12 0 R", imageOf("16 0 R", 100)},
        {"obj:16 0 R", value(100)},
        {"obj:13 0 R", imageOf(40'000'000'000, 40'000'000'000)},
        {"obj:17 0 R", imageOf(-100, 100)},
        // A form that draws itself and an image also drawn by a pattern.
        {"obj:20 0 R", stream({{"/Subtype", "/Form"}, {"/Resources", {{"/XObject", {{"/Me", "20 0 R"}, {"/I", "15 0 R"}}}}}})},
        {"obj:21 0 R", value({{"/P", "22 0 R"}})},
        {"obj:22 0 R", stream({{"/PatternType", 1}, {"/Resources", {{"/XObject", {{"/I", "15 0 R"}}}}}})},
        {"obj:30 0 R", value({{"/Subtype", "/Type3"}, {"/Resources", {{"/XObject", {{"/I", "11 0 R"}}}}}})},
    };
    const std::vector<std::string> pages{"2 0 R", "3 0 R", "4 0 R", "5 0 R", "6 0 R", "7 0 R", "8 0 R", "2 0 R", "98 0 R"};
    // In the order of pages: page 3 has its own empty resources, which stop the search upwards,
    // and the parent of page 4 is missing. Page 5 names image 10 twice but counts it once:
    // 24,000,000 + 106. Page 6 has a form that draws itself and counts image 15 once, for 6. Page
    // 7 gets 106 through its Type 3 font. Page 8 would need 1.6e21, more than 64 bits hold, and
    // stops at INT64_MAX. Page 98 is not in the table and gives 0.
    const std::vector<int64_t> totals{24'000'000, 0, 0, 24'000'000 + 100 + 6, 6, 100 + 6, INT64_MAX, 24'000'000, 0};
    EXPECT_EQ(pdfpagepixels::perPage(objects, pages), totals);
    EXPECT_TRUE(pdfpagepixels::perPage(objects, {}).empty());
    EXPECT_EQ(pdfpagepixels::perPageCeiling, 40'000'000);
    EXPECT_EQ(pdfpagepixels::inFlightBudget, 80'000'000);
}

TEST(PDFPagePixels, AncestorsAreLimited) {
    // A page under 100 page-tree nodes finds resources on the last; one more level does not.
    const auto chain = [](int levels) {
        json objects = json::object();
        objects["obj:1 0 R"] = value({{"/Resources", {{"/XObject", {{"/I", "500 0 R"}}}}}});
        // Each object points to the one before, so the page, numbered levels + 1, has to climb
        // exactly levels parents to reach object 1.
        for (int i = 2; i <= levels + 1; ++i)
            objects["obj:" + std::to_string(i) + " 0 R"] = value({{"/Parent", std::to_string(i - 1) + " 0 R"}});
        objects["obj:500 0 R"] = imageOf(10, 10);
        return pdfpagepixels::perPage(objects, {std::to_string(levels + 1) + " 0 R"});
    };
    EXPECT_EQ(chain(100), std::vector<int64_t>{100});
    EXPECT_EQ(chain(101), std::vector<int64_t>{0});
}

// The same facts on real exports of files written here.
class RealDocumentFacts : public ::testing::Test {
protected:
    testpdf::TempFolder folder;
    void SetUp() override {
        if (!testpdf::qpdfProgram()) GTEST_SKIP() << "qpdf is not installed";
    }
    json table(const testpdf::PdfFile& f, int root) {
        return testpdf::objectTable(folder.write("doc.pdf", f.bytes(root)), folder.path);
    }
};

TEST_F(RealDocumentFacts, ActionsOfRealFiles) {
    using testpdf::PdfFile;
    // Objects are numbered in the order they are added, from 1, and the references below are
    // written by hand on that basis; a new object must go at the end.
    PdfFile f;
    const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R /OpenAction 5 0 R >>");
    f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 7 0 R] >>");
    f.add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (https://example.org) >> >>");
    // This action and the next point at each other through /Next. Each is counted once, hence two
    // /GoTo among the opening types.
    f.add("<< /Type /Action /S /GoTo /D [3 0 R /Fit] /Next 6 0 R >>");
    f.add("<< /Type /Action /S /GoTo /D [3 0 R /Fit] /Next 5 0 R >>");
    f.add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D [3 0 R /Fit] >> >>");
    const json links = table(f, catalog);
    EXPECT_EQ(sorted(pdfactions::opening(links)), (Types{"/GoTo", "/GoTo"}));
    EXPECT_EQ(pdfactions::refusal(links), PDFFeature::pageLinks);

    // Only the second link changes, from GoTo to Launch, and that alone lifts the refusal from
    // pageLinks to automaticActions.
    f.set(7, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /Launch /F (calc.exe) >> >>");
    EXPECT_EQ(pdfactions::refusal(table(f, catalog)), PDFFeature::automaticActions);
}

TEST_F(RealDocumentFacts, PagePixelsOfRealFiles) {
    using testpdf::PdfFile;
    PdfFile f;
    const std::string image = PdfFile::stream(
        "/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 8 0 R",
        "x");
    const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R >>");
    // Page 3 has no resources of its own and gets the form from here; page 4 has its own, so it
    // reaches the image through its pattern.
    f.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /XObject << /Fm 5 0 R >> >> >>");
    f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Pattern << /P 6 0 R >> >> >>");
    f.add(PdfFile::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /I 7 0 R >> >>",
                          "/I Do"));
    f.add(PdfFile::stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
                          "/Resources << /XObject << /I 7 0 R /F 5 0 R >> >>",
                          "/I Do"));
    f.add(image);
    f.add(PdfFile::stream("/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8",
                          "y"));
    const json objects = table(f, catalog);
    // Image and soft mask count 60,000 each. On page 4 the pattern names the image directly and
    // again through the form, yet it counts once, so both pages give 120,000.
    EXPECT_EQ(pdfpagepixels::perPage(objects, {"3 0 R", "4 0 R"}), (std::vector<int64_t>{120'000, 120'000}));
}

}  // namespace
}  // namespace zendry
