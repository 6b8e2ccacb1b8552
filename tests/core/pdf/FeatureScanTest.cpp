/*
 * Runs the feature scan over small qpdf dumps and checks two results together: the sentence it
 * refuses with, if it throws, and the pdfKitUnsafe flag it leaves in its state. Each row gives
 * only the objects it is about; a helper adds a trailer and catalogue, runs the scan and turns a
 * thrown error into a comparable answer. A last test looks at how group references are found,
 * which are gathered before the scan begins.
 */
#include "core/pdf/PDFFeatureScan.hpp"

#include "base/ZendryError.hpp"
#include "core/sentences/Refusals.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zendry {
namespace {

using nlohmann::json;
using refusals::PDFFeature;

json value(json v) { return {{"value", std::move(v)}}; }

struct Answer {
    std::string refusal;  // "" when the scan went through
    bool pdfKitUnsafe = false;
    bool operator==(const Answer&) const = default;
};

// GoogleTest prints a mismatch through this; without it a failed row would show the answer as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << "{\"" << a.refusal << "\", unsafe " << a.pdfKitUnsafe << "}";
}

// The scan over a dump holding `objects`, with a catalogue at 1 0 R.
Answer scanned(json objects) {
    // Filled in only where the row brought none, so a row can replace either, as the one with
    // /Encrypt in the trailer does.
    if (!objects.contains("trailer")) objects["trailer"] = value({{"/Root", "1 0 R"}});
    if (!objects.contains("obj:1 0 R")) objects["obj:1 0 R"] = value({{"/Type", "/Catalog"}});
    // The qpdf entry is an array of a header and the object table, which is why the table is read
    // at index 1.
    const json dump = {{"qpdf", {{{"jsonversion", 2}}, objects}}, {"pages", json::array()}};
    const json& table = dump["qpdf"][1];
    pdffeaturescan::Scan scan{refusals::pdffeature::documentKeys(), table, pdffeaturescan::groupReferences(table),
                              pdffeaturescan::catalogue(table)};
    try {
        pdffeaturescan::scanFeatures(dump, 0, false, scan);
        return {"", scan.pdfKitUnsafe};
    } catch (const ZendryError& error) {
        // The flag is read after a throw too, so a row also pins what was set before the refusal.
        return {error.message(), scan.pdfKitUnsafe};
    }
}

// A null size leaves its key out altogether, which is how the row without a height is made.
json image(json width, json height) {
    json dict = {{"/Subtype", "/Image"}};
    if (!width.is_null()) dict["/Width"] = width;
    if (!height.is_null()) dict["/Height"] = height;
    return {{"stream", {{"dict", dict}}}};
}

TEST(PDFFeatureScan, Findings) {
    const std::string signature = refusals::pdffeature::sentence(PDFFeature::signature);
    const std::string tooLarge = refusals::pdfImageTooLarge();
    json hundredThousand = json::array();
    for (int i = 0; i < 100'000; ++i) hundredThousand.push_back(i);
    // Wraps a 0 in 100 arrays, one inside the next, to go past the permitted depth.
    json deep = 0;
    for (int i = 0; i < 100; ++i) deep = json::array({deep});

    struct Case {
        const char* name;
        // nlohmann::json keeps keys sorted, so the order written in a row is lost: /AA comes
        // before /Encrypt in the table although its row writes it second.
        json objects;
        Answer answer;
    };
    // Images may have 40,000,000 pixels and 40,000 a side: 8,000 x 5,000 is exactly the limit,
    // 8,001 x 5,000 is 40,005,000 and refused, 40,001 x 1 fails on its side. 8,000.0 is whole and
    // passes; a fraction, a zero or a missing size is refused as too large. Signature flags matter
    // in their two lowest bits, so 4 passes and 1, 2 and 3 do not; a flag value that is a name is
    // refused.
    const Case cases[] = {
        {"nothing to find", json::object(), {"", false}},
        {"an image of 40,000 x 1,000", {{"obj:2 0 R", image(40'000, 1'000)}}, {"", false}},
        {"an image of 8,000 x 5,000", {{"obj:2 0 R", image(8'000, 5'000)}}, {"", false}},
        {"an image of 8,000.0 x 5,000", {{"obj:2 0 R", image(8'000.0, 5'000)}}, {"", false}},
        {"an image of 8,001 x 5,000", {{"obj:2 0 R", image(8'001, 5'000)}}, {tooLarge, false}},
        {"an image of 40,001 x 1", {{"obj:2 0 R", image(40'001, 1)}}, {tooLarge, false}},
        {"an image without a height", {{"obj:2 0 R", image(10, nullptr)}}, {tooLarge, false}},
        {"an image of 10.5 x 10", {{"obj:2 0 R", image(10.5, 10)}}, {tooLarge, false}},
        {"an image of 0 x 10", {{"obj:2 0 R", image(0, 10)}}, {tooLarge, false}},
        {"signature flags 0", {{"obj:2 0 R", value({{"/SigFlags", 0}})}}, {"", false}},
        {"signature flags 4", {{"obj:2 0 R", value({{"/SigFlags", 4}})}}, {"", false}},
        {"signature flags 1", {{"obj:2 0 R", value({{"/SigFlags", 1}})}}, {signature, false}},
        {"signature flags 2", {{"obj:2 0 R", value({{"/SigFlags", 2}})}}, {signature, false}},
        {"signature flags as a name", {{"obj:2 0 R", value({{"/SigFlags", "/Yes"}})}}, {signature, false}},
        {"signature flags through a reference", {{"obj:2 0 R", value({{"/SigFlags", "3 0 R"}})}, {"obj:3 0 R", value(3)}},
         {signature, false}},
        {"/Perms in the catalogue", {{"obj:1 0 R", value({{"/Perms", {{"/DocMDP", "4 0 R"}}}})}}, {signature, false}},
        {"/Perms of an encryption dictionary", {{"obj:2 0 R", value({{"/Filter", "/Standard"}, {"/Perms", "b:00"}})}},
         {"", false}},
        {"/AA before /Encrypt", {{"obj:2 0 R", value({{"/Encrypt", "3 0 R"}, {"/AA", json::object()}})}},
         {refusals::pdffeature::sentence(PDFFeature::automaticActions), false}},
        {"/Encrypt in the trailer", {{"trailer", value({{"/Root", "1 0 R"}, {"/Encrypt", "3 0 R"}})}},
         {refusals::pdffeature::sentence(PDFFeature::protection), false}},
        {"a file attachment annotation", {{"obj:2 0 R", value({{"/Subtype", "/FileAttachment"}})}},
         {refusals::pdffeature::sentence(PDFFeature::attachments), false}},
        {"a form only", {{"obj:1 0 R", value({{"/AcroForm", {{"/Fields", json::array()}}}})}}, {"", true}},
        {"metadata", {{"obj:1 0 R", value({{"/Metadata", "9 0 R"}})}}, {"", true}},
        {"a dropped key", {{"obj:1 0 R", value({{"/Lang", "u:en"}})}}, {"", true}},
        {"a transparency group dictionary", {{"obj:2 0 R", value({{"/Group", {{"/S", "/Transparency"}}}})}},
         {"", true}},
        {"a group dictionary typed /Group",
         {{"obj:2 0 R", value({{"/Group", {{"/S", "/Transparency"}, {"/Type", "/Group"}}}})}}, {"", true}},
        {"a group typed /XObject", {{"obj:2 0 R", value({{"/Group", {{"/S", "/Transparency"}, {"/Type", "/XObject"}}}})}},
         {"", false}},
        {"a referenced group", {{"obj:2 0 R", value({{"/Group", "3 0 R"}})}, {"obj:3 0 R", value({{"/S", "/Transparency"}})}},
         {"", true}},
        {"/S /Transparency outside a group", {{"obj:3 0 R", value({{"/S", "/Transparency"}})}}, {"", false}},
        {"100,000 values", {{"obj:2 0 R", value({{"/A", hundredThousand}})}}, {refusals::pdfTooComplex(), false}},
        {"nesting past level 99", {{"obj:2 0 R", value({{"/A", deep}})}}, {refusals::pdfTooComplex(), false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanned(c.objects), c.answer);
    }
}

TEST(PDFFeatureScan, GroupReferences) {
    // Only a /Group held as a reference is returned, from an object's value or a stream's
    // dictionary. An inline group or a value that is no dictionary gives nothing.
    EXPECT_EQ(pdffeaturescan::groupReference(value({{"/Group", "3 0 R"}})), "3 0 R");
    EXPECT_EQ(pdffeaturescan::groupReference({{"stream", {{"dict", {{"/Group", "4 0 R"}}}}}}), "4 0 R");
    EXPECT_EQ(pdffeaturescan::groupReference(value({{"/Group", {{"/S", "/Transparency"}}}})), std::nullopt);
    EXPECT_EQ(pdffeaturescan::groupReference(value(1)), std::nullopt);
}

}  // namespace
}  // namespace zendry
