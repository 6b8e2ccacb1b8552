/*
 * Tests the proofs that let a rewritten PDF stand in for its source. Pages are generated and
 * opened as the source, and candidates come from qpdf or from a page with one thing changed; then
 * they are compared as drawings by rasterProof and by their facts in pdfKitFacts, with a fine
 * detail pass for lossy candidates. Order matters: the source keeps the pages it has proven, and
 * the detail verdict is passed by reference from one call to the next.
 */
#include "core/jobs/WorkerRequest.hpp"
#include "tests/helpers/PdfWriter.hpp"
#include "tests/worker/pdf/PdfCompressorFixture.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/pdf/PDFDocumentTools.hpp"
#include "worker/pdf/PDFRasterProof.hpp"
#include "platform/pdf/PdfPageDrawing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using pdfroute::DetailVerdict;
using testpdf::PdfFile;

// A grey image whose samples wander around 128 by up to `amplitude`, the same for every seed.
std::string greyNoise(int side, int amplitude) {
    std::string samples(static_cast<size_t>(side) * side, '\x80');
    uint32_t state = 12345;
    for (auto& sample : samples) {
        // Unsigned arithmetic wraps at 32 bits, as this generator needs. The upper half is used
        // below because the low bits repeat after short periods.
        state = state * 1103515245u + 12345u;
        // With an amplitude of 24 the remainder is 0 to 48 and the offset -24 to 24, so samples
        // run from 104 to 152. An amplitude of 0 gives a flat 128, the middle of that range.
        const int offset = amplitude == 0 ? 0 : static_cast<int>((state >> 16) % (2 * amplitude + 1)) - amplitude;
        sample = static_cast<char>(128 + offset);
    }
    return samples;
}

// The cases fill this by position, so the order of the fields matters. An empty {} gives a page
// with text alone.
struct Page {
    std::string extra{};        // added to the page dictionary
    std::string annotations{};  // an annotation object for /Annots, or none
    std::string image{};        // grey samples of a 600 x 600 image drawn 2 inches wide, or none
    std::string mediaBox = "[0 0 612 792]";
};

std::string onePage(const Page& p) {
    PdfFile f;
    const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R >>");
    f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // Object 3, the page, is reserved here and written last, because it names objects whose
    // numbers depend on what is present: the annotation is object 7 after an image, but 6 without
    // one.
    f.add("");
    // The matrix draws the image 144 points square, so its 600 samples come to 300 per inch. A
    // drawing with one pixel per point has only 144 pixels for them and averages fine noise away.
    f.add(PdfFile::stream("", "BT /F1 24 Tf 72 700 Td (Proof page) Tj ET " +
                                  std::string(p.image.empty() ? "" : "q 144 0 0 144 72 72 cm /Im1 Do Q")));
    f.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string xobjects;
    if (!p.image.empty()) {
        const int image = f.add(PdfFile::stream(
            "/Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceGray /BitsPerComponent 8", p.image));
        xobjects = "/XObject << /Im1 " + PdfFile::ref(image) + " >>";
    }
    std::string annots;
    if (!p.annotations.empty()) annots = "/Annots [" + PdfFile::ref(f.add(p.annotations)) + "]";
    f.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + p.mediaBox + " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> " +
                 xobjects + " >> " + annots + " " + p.extra + " >>");
    return f.bytes(catalog, "1.4");
}

const std::string kLink = "<< /Type /Annot /Subtype /Link /Rect [72 72 144 96] /A << /S /URI /URI (https://example.org) >> >>";

class PDFRasterProof : public testpdf::CompressorFixture {
protected:
    // Throws when the file does not open, so a test ends with the file's name and not with a
    // failed comparison later on.
    pdfroute::OpenedPDF open(const fs::path& file) {
        auto opened = pdfroute::OpenedPDF::open(file);
        if (!opened) throw std::runtime_error("cannot open " + file.string());
        return std::move(*opened);
    }
    // Reduces a proof to passed or not, and checks on each call that `rejected` is set exactly
    // when no value comes back. The verdict is both input and output, so a test must reset it when
    // it wants a fresh judgement.
    bool proves(const pdfroute::OpenedPDF& source, const fs::path& candidate, bool lossless, DetailVerdict& verdict) {
        bool rejected = false;
        const bool passed = pdfroute::rasterProof(*compressor, candidate, source, {0}, lossless, verdict, rejected).has_value();
        EXPECT_EQ(rejected, !passed);
        return passed;
    }
};

TEST_F(PDFRasterProof, ALosslessRewritePassesBothProofs) {
    const fs::path original = folder.write("source-copy.pdf", onePage({"", kLink, greyNoise(600, 40)}));
    const fs::path rewrite = folder / "pdf-lossless.pdf";
    // Compression and object layout change here, but not the samples, the text or the link.
    ASSERT_EQ(testpdf::runQpdf({"--recompress-flate", "--compression-level=9", "--object-streams=generate",
                                original.string(), rewrite.string()},
                               folder.path)
                  .status,
              0);
    const auto source = open(original);
    DetailVerdict verdict = DetailVerdict::notJudged;
    EXPECT_TRUE(proves(source, rewrite, true, verdict));
    // A lossless candidate is not put through the detail pass, so the verdict stays as it was.
    EXPECT_EQ(verdict, DetailVerdict::notJudged);
    EXPECT_TRUE(pdfroute::pdfKitFacts(rewrite, source));
    const auto a = pdfroute::proofGraph(*compressor, original, "source-proof");
    EXPECT_EQ(a.mismatch(pdfroute::proofGraph(*compressor, rewrite, "candidate-proof")), std::nullopt);
}

TEST_F(PDFRasterProof, FactsTurnDownChangedPages) {
    const auto source = open(folder.write("source-copy.pdf", onePage({"/CropBox [0 0 612 792]", kLink})));
    struct Case {
        const char* name;
        Page page;
        // Whether pdfKitFacts finds the same facts in both files.
        bool same;
        // Whether the lossless proof passes. It covers more than pixels: the last case changes
        // only the address behind a link, which looks the same on the page, and is still turned
        // down.
        bool drawsSame;
    };
    const Case cases[] = {
        {"the same page", {"/CropBox [0 0 612 792]", kLink}, true, true},
        // The same facts, though the drawing moves by a fraction of a pixel.
        {"a crop box moved below three decimals", {"/CropBox [0.0004 0 612 792]", kLink}, true, false},
        {"a removed link", {"/CropBox [0 0 612 792]", ""}, false, false},
        {"a crop box moved by 0.01 point", {"/CropBox [0.01 0 612 792]", kLink}, false, false},
        {"a page rotated 180", {"/CropBox [0 0 612 792] /Rotate 180", kLink}, false, false},
        {"another link target",
         {"/CropBox [0 0 612 792]",
          "<< /Type /Annot /Subtype /Link /Rect [72 72 144 96] /A << /S /URI /URI (https://example.com) >> >>"},
         false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path candidate = folder.write("candidate-" + std::to_string(++n) + ".pdf", onePage(c.page));
        EXPECT_EQ(pdfroute::pdfKitFacts(candidate, source).has_value(), c.same);
        DetailVerdict verdict = DetailVerdict::notJudged;
        EXPECT_EQ(proves(source, candidate, true, verdict), c.drawsSame);
    }
    // An encrypted copy is turned down before any page is drawn.
    const fs::path locked = folder / "locked.pdf";
    ASSERT_EQ(testpdf::runQpdf({"--encrypt", "", "owner", "256", "--", source.file.string(), locked.string()}, folder.path).status, 0);
    EXPECT_FALSE(pdfroute::pdfKitFacts(locked, source));
}

// Seven text pages; `drawing` is added to the page `changed` (0-based), after its text.
std::string sevenPages(int changed = -1, const std::string& drawing = "") {
    PdfFile f;
    const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R >>");
    // The page tree, object 2, is filled in once the pages have numbers. The font is 3, and
    // contents and page alternate from there: 4 and 5 for the first page, up to 16 and 17 for the
    // seventh.
    f.add("");
    const int font = f.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (int i = 0; i < 7; ++i) {
        const int contents = f.add(PdfFile::stream(
            "", "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET " + (i == changed ? drawing : "")));
        kids += PdfFile::ref(f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                                   PdfFile::ref(contents) + " /Resources << /Font << /F1 " + PdfFile::ref(font) +
                                   " >> >> >>")) +
                " ";
    }
    f.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count 7 >>");
    return f.bytes(catalog, "1.4");
}

// The source's pages are read and drawn once and kept for later candidates: a page that changes in any
// candidate is still caught, whichever proof ran before and wherever an earlier proof stopped.
TEST_F(PDFRasterProof, KeptSourcePagesStillCatchAChangedPage) {
    const auto source = open(folder.write("source-copy.pdf", sevenPages()));
    const fs::path rewrite = folder / "pdf-lossless.pdf";
    ASSERT_EQ(testpdf::runQpdf({"--recompress-flate", "--object-streams=generate", source.file.string(), rewrite.string()},
                               folder.path)
                  .status,
              0);
    // The three changed copies differ on the sixth, second and seventh page, so the proofs stop at
    // different places. The last change is the hardest to see: one point square, in a grey of 0.99
    // on white.
    const fs::path drawnOver = folder.write("drawn-over.pdf", sevenPages(5, "0 0 1 rg 300 300 20 20 re f"));
    const fs::path retitled = folder.write("retitled.pdf", sevenPages(1, "BT /F1 24 Tf 72 600 Td (More) Tj ET"));
    const fs::path faint = folder.write("faint.pdf", sevenPages(6, "0.99 g 300 300 1 1 re f"));
    DetailVerdict verdict = DetailVerdict::notJudged;
    // The first round proves against a source not yet drawn, the second against the pages it kept.
    // Both must give the same answers.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "drawn while proving" : "kept from before");
        EXPECT_TRUE(proves(source, rewrite, true, verdict));
        EXPECT_FALSE(proves(source, drawnOver, true, verdict));
        EXPECT_FALSE(proves(source, retitled, true, verdict));
        EXPECT_FALSE(pdfroute::pdfKitFacts(retitled, source));
        EXPECT_FALSE(proves(source, faint, true, verdict));
        // Close enough for a lossy candidate, whose proof draws the source again for the difference.
        verdict = DetailVerdict::kept;
        // With the verdict already at kept there is no detail to judge, so this tests only the
        // tolerance for the drawn page.
        EXPECT_TRUE(proves(source, faint, false, verdict));
    }
    // One entry for each page, however many proofs ran: later ones reuse the entries and do not
    // add to them.
    EXPECT_EQ(source.provenPages.size(), 7u);
}

TEST_F(PDFRasterProof, LossyCandidatesGoThroughTheFineDetailPass) {
    const auto source = open(folder.write("source-copy.pdf", onePage({"", "", greyNoise(600, 24)})));
    // The same samples stored another way keep every detail; a flat grey of the same mean loses it, though
    // the page looks close enough at 612 x 792.
    const fs::path same = folder / "same.pdf";
    ASSERT_EQ(testpdf::runQpdf({"--compress-streams=y", "--recompress-flate", source.file.string(), same.string()},
                               folder.path)
                  .status,
              0);
    const fs::path flat = folder.write("flat.pdf", onePage({"", "", greyNoise(600, 0)}));
    // Makes sure that the page draws something other than white. Two blank drawings would match,
    // and the proofs below would then pass without showing anything.
    const auto drawn = platform::drawFitted(source.document, 0, 612, 792);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(std::any_of(drawn->begin(), drawn->end(), [](uint8_t byte) { return byte != 255; }));

    DetailVerdict verdict = DetailVerdict::notJudged;
    EXPECT_TRUE(proves(source, same, false, verdict));
    EXPECT_EQ(verdict, DetailVerdict::kept);
    // The verdict is shared: a second candidate takes it without drawing for detail again.
    EXPECT_TRUE(proves(source, flat, false, verdict));

    verdict = DetailVerdict::notJudged;
    // Judged first this time, the flat image fails on its own account and leaves blurred as the
    // verdict.
    EXPECT_FALSE(proves(source, flat, false, verdict));
    EXPECT_EQ(verdict, DetailVerdict::blurred);
    // This copy passed above, but now it takes over the blurred verdict and fails with it.
    EXPECT_FALSE(proves(source, same, false, verdict));

    // With the detail budget spent, the pass cannot judge: the candidate is turned down, not judged.
    compressor->detailBudget->allowed = 0;
    // Without this reset the blurred verdict would turn the candidate down, and the spent budget
    // would not be tested.
    verdict = DetailVerdict::notJudged;
    EXPECT_FALSE(proves(source, same, false, verdict));
    EXPECT_EQ(verdict, DetailVerdict::notJudged);

    // A page with no image placed keeps its detail without being drawn.
    const auto text = open(folder.write("text.pdf", onePage({})));
    // The budget is still 0 here, so passing shows that this page needed none of it.
    EXPECT_TRUE(pdfroute::fineDetailPass(*compressor, text, text, {}));
}

TEST_F(PDFRasterProof, PreviewSizes) {
    // Width and height stand at bytes 16 and 20 of a PNG, after the 8-byte signature and the
    // length and type of the first chunk, 4 bytes each. A file of 24 bytes or fewer gives {0, 0},
    // and its bytes are not read.
    const auto pngSize = [](const fs::path& file) {
        const std::string bytes = testpdf::readFile(file);
        const auto word = [&](size_t at) {
            // The numbers are big-endian: 2400 is stored as 00 00 09 60. The cast to uint8_t comes
            // first because a plain char may be signed, and a byte of 128 or more would then fill
            // the higher bits with ones.
            return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
                   (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
        };
        return bytes.size() > 24 ? std::pair<uint32_t, uint32_t>{word(16), word(20)} : std::pair<uint32_t, uint32_t>{0, 0};
    };
    struct Case {
        const char* name;
        Page page;
        std::pair<uint32_t, uint32_t> size;
    };
    // The longer side becomes 2,400 pixels and the other follows: 612 x 2400 / 792 is about
    // 1,854.5, given as 1,855. For the very wide page the height would be 0.24, but it must be at
    // least one pixel.
    const Case cases[] = {
        {"portrait", {}, {1855, 2400}},
        {"landscape by /Rotate 90", {"/Rotate 90"}, {2400, 1855}},
        {"a very wide page", {"", "", "", "[0 0 10000 1]"}, {2400, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = open(folder.write("page-" + std::to_string(++n) + ".pdf", onePage(c.page)));
        const fs::path preview = folder / ("after-" + std::to_string(n) + ".png");
        pdfroute::renderPagePreview(opened.document, 0, preview);
        ASSERT_TRUE(fs::exists(preview));
        EXPECT_EQ(pngSize(preview), c.size);
    }
    const auto opened = open(folder.write("plain.pdf", onePage({})));
    // Pages count from 0, so page 1 does not exist in a document of one page. The call must return
    // without throwing and write no file.
    pdfroute::renderPagePreview(opened.document, 1, folder / "none.png");
    EXPECT_FALSE(fs::exists(folder / "none.png"));
}

}  // namespace
}  // namespace zendry
