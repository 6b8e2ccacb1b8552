#include "core/pdf/PDFContentCheck.hpp"

#include "tests/fuzz/PdfFuzzChecks.hpp"
#include "tests/helpers/PdfWriter.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using testpdf::PdfFile;

// One page whose content is `content` (with `filter`), drawing forms made by `forms`, which receives the
// file and returns the page's XObject dictionary body.
std::string pagePDF(const std::string& content, const std::string& filter = "",
                    const std::function<std::string(PdfFile&)>& forms = {}) {
    PdfFile f;
    const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R >>");
    f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.add("");
    f.add(PdfFile::stream(filter.empty() ? "" : "/Filter " + filter, content));
    const std::string xobjects = forms ? forms(f) : "";
    f.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << " +
                 xobjects + " >> >> >>");
    return f.bytes(catalog);
}

std::string form(const std::string& content, const std::string& xobjects = "") {
    return PdfFile::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << " + xobjects +
                               " >> >>",
                           content);
}

class ContentCheck : public ::testing::Test {
protected:
    testpdf::TempFolder work;

    // The check over the file as qpdf writes it, its streams compressed with Flate.
    bool fits(const std::string& bytes, pdfimageplacements::WalkBudget budget = {}) {
        const auto raw = work.write("raw.pdf", bytes);
        const auto file = work / "file.pdf";
        EXPECT_EQ(testpdf::runQpdf({"--compress-streams=y", "--decode-level=none", raw.string(), file.string()},
                                   work.path)
                      .status,
                  0);
        return pdfcontentcheck::fileFits(file, testpdf::objectTable(file, work.path), {"3 0 R"}, budget);
    }
};

TEST_F(ContentCheck, WhatARendererMayBeHanded) {
    const std::string lines = std::string(3000, ' ') + "0 0 m 10 10 l S";
    const auto threeForms = [](PdfFile& f) {
        const int shown = f.add(form("0 0 m 1 1 l S"));
        return "/A " + PdfFile::ref(f.add(form("/S Do /S Do /S Do", "/S " + PdfFile::ref(shown))));
    };
    // Each form draws the next; the walk goes 12 forms deep.
    const auto chain = [](int length) {
        return [length](PdfFile& f) {
            int inner = f.add(form("0 0 m 1 1 l S"));
            for (int i = 1; i < length; ++i) inner = f.add(form("/N Do", "/N " + PdfFile::ref(inner)));
            return "/A " + PdfFile::ref(inner);
        };
    };
    // A form the page's resources name but its content does not draw is still read by the tools, and its
    // decoded bytes count.
    const auto undrawn = [&](PdfFile& f) { return "/U " + PdfFile::ref(f.add(form(lines))); };
    const pdfimageplacements::WalkBudget tight{100'000, 2'000, 1'000'000};
    EXPECT_TRUE(fits(pagePDF("/A Do", "", threeForms)));
    EXPECT_TRUE(fits(pagePDF("/A Do", "", chain(12))));
    EXPECT_FALSE(fits(pagePDF("/A Do", "", chain(13))));
    EXPECT_TRUE(fits(pagePDF(lines)));
    EXPECT_FALSE(fits(pagePDF(lines), tight));
    EXPECT_TRUE(fits(pagePDF("0 0 m 10 10 l S", "", undrawn)));
    EXPECT_FALSE(fits(pagePDF("0 0 m 10 10 l S", "", undrawn), tight));
    // Form drawings past the budget: three a page, one allowed.
    EXPECT_FALSE(fits(pagePDF("/A Do", "", threeForms), {1, 1'000'000, 1'000'000}));
    // Content no general filter decodes cannot be bounded; damaged compressed content is read as far as
    // it goes, as a renderer draws it.
    EXPECT_FALSE(fits(pagePDF("0 0 m 10 10 l S", "/DCTDecode")));
    EXPECT_TRUE(fits(pagePDF("not deflate data", "/FlateDecode")));
}

TEST_F(ContentCheck, FormsThatMultiplyAreRefusedBeforeAnyRendererSeesThem) {
    const fs::path file = fs::path(ZENDRY_FIXTURES_DIR) / "hostile/pdf/form-multiplication.pdf";
    EXPECT_FALSE(pdfcontentcheck::fileFits(file, testpdf::objectTable(file, work.path), {"3 0 R"}));
    // Readers without an export of the file (a thumbnail, the fuzz target's document reader) make the
    // same check on qpdf's view of it read in process, then end at once.
    EXPECT_FALSE(pdfcontentcheck::documentFits(file));
    fuzz::openDocument(file);
    EXPECT_TRUE(pdfcontentcheck::documentFits(work.write("plain.pdf", pagePDF("0 0 m 10 10 l S"))));
}

}  // namespace
}  // namespace zendry
