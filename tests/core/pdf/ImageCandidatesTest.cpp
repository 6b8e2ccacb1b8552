/*
 * Checks how a scan of a PDF's object table, held as JSON, splits images into candidates for
 * replacement by a JPEG and images skipped under a reason label. One baseline image that passes is
 * sent through a table of changes, so a different outcome points at the change. Further tests
 * cover masks, result order, byte tallies and the dictionary a candidate proposes for its
 * replacement. The last one writes a real PDF and scans the table read back from it, which needs
 * qpdf installed.
 */
#include "core/pdf/PDFImageCandidates.hpp"

#include "tests/helpers/PdfWriter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zendry {
namespace {

using nlohmann::json;
using Kind = PDFImageCandidate::Kind;

json stream(json dict) { return {{"stream", {{"dict", std::move(dict)}}}}; }
json value(json v) { return {{"value", std::move(v)}}; }

// A plain 8-bit RGB JPEG of 100 x 80 stored in 5,000 bytes, with `changes` applied (null removes a key).
json image(const json& changes = json::object()) {
    json dict = {{"/Type", "/XObject"}, {"/Subtype", "/Image"},      {"/Width", 100},  {"/Height", 80},
                 {"/ColorSpace", "/DeviceRGB"}, {"/BitsPerComponent", 8}, {"/Filter", "/DCTDecode"}, {"/Length", 5000}};
    for (const auto& [key, v] : changes.items()) {
        // Null is spent on removal, so a case cannot store a bare null. /DecodeParms [null] still
        // gets through because its value is an array.
        if (v.is_null())
            dict.erase(key);
        else
            dict[key] = v;
    }
    return dict;
}

// Adds the image as object 1; the fixtures use number 7 and so do not collide with it. Cases that
// write {} pass a JSON null, which image() iterates as empty and which becomes an object on the
// indexed write here.
pdfimagecandidates::Scan scanOne(const json& dict, json others = json::object()) {
    others["obj:1 0 R"] = stream(dict);
    return pdfimagecandidates::scan(others, 16, 40'000'000);
}

TEST(PDFImageCandidates, EachTestInOrder) {
    const json icc3 = {{"obj:7 0 R", stream({{"/N", 3}})}};
    const json icc4 = {{"obj:7 0 R", stream({{"/N", 4}})}};
    // A plain value, not a stream, used in three ways: /Filter "7 0 R" is followed to this array
    // and gives a JPEG candidate, the same reference inside a filter array is refused, and as an
    // ICC profile it fails for not being a stream.
    const json filterArray = {{"obj:7 0 R", value({"/A85", "/DCTDecode"})}};
    // Without /Subtype /Image this stream is not tallied itself. A full image here would add an "a
    // mask" entry and break the check that nothing was skipped.
    const json softMask = {{"obj:7 0 R", stream({{"/Type", "/XObject"}})}};
    const json matte = {{"obj:7 0 R", stream({{"/Matte", {0, 0, 0}}})}};

    struct Case {
        const char* name;
        json changes;
        json others;
        std::optional<Kind> kind;  // nothing: skipped with the label
        const char* label;
    };
    // The limits are inclusive: 8000 x 5000 is exactly 40,000,000 pixels and passes, 8000 x 5001
    // is 40,008,000 and does not. Sides of 1e30 must not be multiplied as 64-bit integers, or a
    // wrapped product could fall under the limit. Among the filters, an ASCII filter may stand
    // beside DCT or Flate, but DCT and Flate together are refused in both orders.
    const Case cases[] = {
        {"a plain JPEG", {}, {}, Kind::dct, ""},
        {"/DCT", {{"/Filter", "/DCT"}}, {}, Kind::dct, ""},
        {"ASCII85 before DCT", {{"/Filter", {"/ASCII85Decode", "/DCTDecode"}}}, {}, Kind::dct, ""},
        {"ASCIIHex before DCT", {{"/Filter", {"/AHx", "/DCT"}}}, {}, Kind::dct, ""},
        {"Flate before DCT", {{"/Filter", {"/FlateDecode", "/DCTDecode"}}}, {}, {}, "filter"},
        {"DCT before Flate", {{"/Filter", {"/DCTDecode", "/FlateDecode"}}}, {}, {}, "filter"},
        {"Flate", {{"/Filter", "/FlateDecode"}}, {}, Kind::flate, ""},
        {"/Fl in an array", {{"/Filter", {"/Fl"}}}, {}, Kind::flate, ""},
        {"ASCII85 before Flate", {{"/Filter", {"/A85", "/FlateDecode"}}}, {}, Kind::flate, ""},
        {"Flate before ASCIIHex", {{"/Filter", {"/FlateDecode", "/ASCIIHexDecode"}}}, {}, Kind::flate, ""},
        {"no filter", {{"/Filter", nullptr}}, {}, {}, "lossless (not Flate)"},
        {"LZW", {{"/Filter", {"/LZWDecode"}}}, {}, {}, "lossless (not Flate)"},
        {"JPX", {{"/Filter", "/JPXDecode"}}, {}, {}, "JPX"},
        {"JBIG2", {{"/Filter", "/JBIG2Decode"}}, {}, {}, "JBIG2"},
        {"CCITT", {{"/Filter", "/CCITTFaxDecode"}}, {}, {}, "CCITT"},
        {"a numeric filter", {{"/Filter", 3}}, {}, {}, "filter"},
        {"a filter array with a reference inside", {{"/Filter", {"7 0 R"}}}, filterArray, {}, "filter"},
        {"a filter that is a reference to an array", {{"/Filter", "7 0 R"}}, filterArray, Kind::dct, ""},
        {"a stencil mask", {{"/ImageMask", true}}, {}, {}, "stencil mask"},
        {"16 bits", {{"/BitsPerComponent", 16}}, {}, {}, "not 8-bit"},
        {"8.0 bits", {{"/BitsPerComponent", 8.0}}, {}, Kind::dct, ""},
        {"no bits", {{"/BitsPerComponent", nullptr}}, {}, {}, "not 8-bit"},
        {"gray", {{"/ColorSpace", "/DeviceGray"}}, {}, Kind::dct, ""},
        {"CMYK", {{"/ColorSpace", "/DeviceCMYK"}}, {}, {}, "colour space"},
        {"an RGB ICC profile", {{"/ColorSpace", {"/ICCBased", "7 0 R"}}}, icc3, Kind::dct, ""},
        {"a CMYK ICC profile", {{"/ColorSpace", {"/ICCBased", "7 0 R"}}}, icc4, {}, "colour space"},
        {"an ICC profile that is not a stream", {{"/ColorSpace", {"/ICCBased", "7 0 R"}}}, filterArray, {}, "colour space"},
        {"indexed", {{"/ColorSpace", {"/Indexed", "/DeviceRGB", 1, "u:ab"}}}, {}, {}, "colour space"},
        {"the default decode", {{"/Decode", {0, 1, 0, 1.0, 0, 1}}}, {}, Kind::dct, ""},
        {"an inverted gray decode", {{"/ColorSpace", "/DeviceGray"}, {"/Decode", {1, 0}}}, {}, {}, "Decode array"},
        {"a gray decode on RGB", {{"/Decode", {0, 1}}}, {}, {}, "Decode array"},
        {"a colour-key mask", {{"/Mask", {0, 10, 0, 10, 0, 10}}}, {}, {}, "colour-key mask"},
        {"alternates", {{"/Alternates", json::array()}}, {}, {}, "Alternates or OPI"},
        {"OPI", {{"/OPI", {{"/2.0", 1}}}}, {}, {}, "Alternates or OPI"},
        {"JPEG decode parameters [null]", {{"/DecodeParms", {nullptr}}}, {}, Kind::dct, ""},
        {"JPEG decode parameters []", {{"/DecodeParms", json::array()}}, {}, Kind::dct, ""},
        {"JPEG ColorTransform", {{"/DecodeParms", {{"/ColorTransform", 1}}}}, {}, {}, "DecodeParms"},
        {"Flate predictor", {{"/Filter", "/FlateDecode"}, {"/DecodeParms", {{"/Predictor", 15}}}}, {}, Kind::flate, ""},
        {"a soft mask", {{"/SMask", "7 0 R"}}, softMask, Kind::dct, ""},
        {"a soft mask with Matte", {{"/SMask", "7 0 R"}}, matte, {}, "soft mask with Matte"},
        {"an inline soft mask", {{"/SMask", {{"/Subtype", "/Image"}}}}, {}, {}, "soft mask with Matte"},
        {"SMaskInData", {{"/SMaskInData", 1}}, {}, {}, "SMaskInData"},
        {"exactly the smallest side", {{"/Width", 16}, {"/Height", 16}}, {}, Kind::dct, ""},
        {"one below", {{"/Width", 16}, {"/Height", 15}}, {}, {}, "too small"},
        {"no width", {{"/Width", nullptr}}, {}, {}, "too small"},
        {"exactly the most pixels", {{"/Width", 8000}, {"/Height", 5000}}, {}, Kind::dct, ""},
        {"one row more", {{"/Width", 8000}, {"/Height", 5001}}, {}, {}, "over 40 MP"},
        {"sides whose product passes 64 bits", {{"/Width", 1e30}, {"/Height", 1e30}}, {}, {}, "over 40 MP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = scanOne(image(c.changes), c.others);
        if (c.kind) {
            ASSERT_EQ(result.candidates.size(), 1u);
            EXPECT_EQ(result.candidates[0].kind, *c.kind);
            EXPECT_TRUE(result.skipped.empty());
        } else {
            EXPECT_TRUE(result.candidates.empty());
            ASSERT_EQ(result.skipped.size(), 1u);
            EXPECT_EQ(result.skipped.begin()->first, c.label);
        }
    }
}

TEST(PDFImageCandidates, MasksOrderAndTallies) {
    // Object 13 has an empty dictionary, 14 has image keys but is no stream, 15 is a form, and the
    // trailer is no object at all; these four leave neither a candidate nor a tally.
    const json objects = {
        {"obj:9 0 R", stream(image({{"/SMask", "100 0 R"}}))},
        {"obj:100 0 R", stream(image({{"/ColorSpace", "/DeviceGray"}}))},  // a soft mask, though a fine image
        {"obj:10 0 R", stream(image({{"/Mask", "11 0 R"}, {"/Length", 7}}))},
        {"obj:11 0 R", stream(image({{"/ImageMask", true}, {"/Length", 30}}))},  // a mask before a stencil mask
        {"obj:12 0 R", stream(image({{"/Mask", {1, 2, 1, 2, 1, 2}}, {"/Length", nullptr}}))},
        {"obj:13 0 R", stream(json::object())},
        {"obj:14 0 R", value(image())},
        {"obj:15 0 R", stream(image({{"/Subtype", "/Form"}}))},
        {"trailer", value({{"/Root", "1 0 R"}})},
    };
    const auto result = pdfimagecandidates::scan(objects, 16, 40'000'000);
    ASSERT_EQ(result.candidates.size(), 2u);
    // The order is that of the table's keys as text, not of the object numbers: "obj:10 0 R" sorts
    // before "obj:9 0 R".
    EXPECT_EQ(result.candidates[0].reference, "10 0 R");
    EXPECT_EQ(result.candidates[1].reference, "9 0 R");
    EXPECT_TRUE(result.candidates[1].hasSoftMask);
    EXPECT_FALSE(result.candidates[0].hasSoftMask);
    EXPECT_EQ(result.candidates[0].storedBytes, 7);
    EXPECT_EQ(result.candidates[0].components, 3);
    EXPECT_EQ(result.candidates[0].filters, std::vector<std::string>{"/DCTDecode"});
    EXPECT_EQ(result.candidates[0].dictionary, objects["obj:10 0 R"]["stream"]["dict"]);
    // A tally is a count and a sum of stored bytes. The masks are object 100 with 5,000 bytes and
    // object 11 with 30, hence {2, 5030}. Object 12 has no /Length, so it counts as one image of
    // zero bytes.
    const std::map<std::string, pdfimagecandidates::Tally> skipped{
        {"a mask", {2, 5030}}, {"colour-key mask", {1, 0}}};
    EXPECT_EQ(result.skipped, skipped);

    EXPECT_EQ(pdfimagecandidates::scan(json::object(), 16, 1), pdfimagecandidates::Scan{});
}

TEST(PDFImageCandidates, ReplacementDictionary) {
    PDFImageCandidate candidate;
    candidate.dictionary = image({{"/Filter", {"/A85", "/FlateDecode"}},
                                  {"/DecodeParms", {{"/Predictor", 15}}},
                                  {"/SMask", "7 0 R"},
                                  {"/Decode", {0, 1, 0, 1, 0, 1}}});
    // The /DCTDecode that image() starts with is the filter expected here, in place of the old
    // array. /Length and /DecodeParms described the old data and are gone, while /SMask and
    // /Decode stay.
    json expected = image({{"/Length", nullptr}, {"/SMask", "7 0 R"}, {"/Decode", {0, 1, 0, 1, 0, 1}}});
    // With one side missing the size stays 100 x 80; the height of 40 is not applied alone.
    EXPECT_EQ(candidate.replacementDictionary(std::nullopt, 40), expected);
    expected["/Width"] = 50;
    expected["/Height"] = 40;
    EXPECT_EQ(candidate.replacementDictionary(50, 40), expected);
}

TEST(PDFImageCandidates, RealExport) {
    if (!testpdf::qpdfProgram()) GTEST_SKIP() << "qpdf is not installed";
    testpdf::TempFolder folder;
    using testpdf::PdfFile;
    PdfFile f;
    // Object numbers follow the order of the add calls, and the texts below refer to them by
    // number: the page is 3, the images 5 and 6, the soft mask 7, the icon 8. An object inserted
    // in between would shift the later ones.
    const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R >>");
    f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
          "/Resources << /XObject << /Im1 5 0 R /Im2 6 0 R /Ic 8 0 R >> >> >>");
    // Only /Im1 is drawn, yet /Im2 also becomes a candidate: the scan does not ask whether a page
    // uses an image.
    f.add(PdfFile::stream("", "q 100 0 0 80 0 0 cm /Im1 Do Q"));
    // A JPEG behind ASCII85 with a soft mask, a Flate image, and a small icon.
    f.add(PdfFile::stream("/Type /XObject /Subtype /Image /Width 100 /Height 80 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /SMask 7 0 R /Filter [/ASCII85Decode /DCTDecode]",
                          "s8W-!~>"));
    f.add(PdfFile::stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8 /Filter /FlateDecode",
                          "x"));
    f.add(PdfFile::stream("/Type /XObject /Subtype /Image /Width 100 /Height 80 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8 /Filter /FlateDecode",
                          "y"));
    // 8 x 8 RGB pixels of three bytes each make the 192 bytes. The icon is also below the smallest
    // side of 16 but is tallied for its missing filter, so the filter test comes before the size
    // test.
    f.add(PdfFile::stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8",
                          std::string(192, 'z')));
    const auto objects = testpdf::objectTable(folder.write("images.pdf", f.bytes(catalog)), folder.path);
    const auto result = pdfimagecandidates::scan(objects, 16, 40'000'000);
    ASSERT_EQ(result.candidates.size(), 2u);
    EXPECT_EQ(result.candidates[0].reference, "5 0 R");
    EXPECT_EQ(result.candidates[0].kind, Kind::dct);
    EXPECT_TRUE(result.candidates[0].hasSoftMask);
    EXPECT_EQ(result.candidates[0].filters, (std::vector<std::string>{"/ASCII85Decode", "/DCTDecode"}));
    EXPECT_EQ(result.candidates[1].kind, Kind::flate);
    EXPECT_EQ(result.candidates[1].width * result.candidates[1].height, 64 * 64);
    const std::map<std::string, pdfimagecandidates::Tally> skipped{{"a mask", {1, 1}}, {"lossless (not Flate)", {1, 192}}};
    EXPECT_EQ(result.skipped, skipped);
}

}  // namespace
}  // namespace zendry
