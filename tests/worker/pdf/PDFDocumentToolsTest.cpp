/*
 * Puts two PDF tools through their paces on a one-page document: proofGraph, which reads a file
 * into a comparable graph, and rewritePDF, which makes a smaller copy. Each test writes its inputs
 * to the fixture's folder, calls the tools through the shared compressor, then looks at the graph,
 * the return value and the files left behind. The source's graph is the reference for each
 * rewrite, so a rewrite may change how the file is stored but not what it holds.
 */
#include "core/jobs/WorkerRequest.hpp"
#include "base/ZendryError.hpp"
#include "tests/helpers/PdfWriter.hpp"
#include "tests/worker/pdf/PdfCompressorFixture.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/pdf/PDFDocumentTools.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using testpdf::PdfFile;

class PDFDocumentTools : public testpdf::CompressorFixture {
protected:
    // The 2,000 spaces before the drawing are stored unfiltered, which gives a rewrite something
    // to save. Objects are numbered in the order they are added, so the catalogue can name 2 0 R
    // before that object exists.
    fs::path document(const std::string& name) {
        PdfFile f;
        const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R >>");
        f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
        f.add(PdfFile::stream("", std::string(2000, ' ') + "0 0 m 100 100 l S"));
        return folder.write(name, f.bytes(catalog, "1.4"));
    }

    // The names in the folder that begin with `prefix`.
    std::vector<std::string> leftovers(const std::string& prefix) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path))
            if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(PDFDocumentTools, ProofGraphsLeaveNothingBehind) {
    const fs::path pdf = document("paper.pdf");
    const auto graph = pdfroute::proofGraph(*compressor, pdf, "source-proof");
    EXPECT_EQ(graph.version, "1.4");
    EXPECT_EQ(graph.mismatch(graph), std::nullopt);
    EXPECT_TRUE(leftovers("source-proof").empty());

    // The header is right but no object follows it, so qpdf has nothing to rebuild a document
    // from.
    const fs::path junk = folder.write("junk.pdf", "%PDF-1.4\n" + std::string(100, '\x02'));
    try {
        pdfroute::proofGraph(*compressor, junk, "candidate-proof");
        ADD_FAILURE() << "a file qpdf cannot read gave a graph";
    } catch (const ZendryError& error) {
        EXPECT_EQ(error.message(), "Could not verify PDF document features.");
    }
    EXPECT_TRUE(leftovers("candidate-proof").empty());

    // Stopped at a deadline already passed: the same sentence, and nothing left.
    EXPECT_THROW(pdfroute::proofGraph(*compressor, pdf, "candidate-proof", Compressor::Clock::now()), ZendryError);
    EXPECT_TRUE(leftovers("candidate-proof").empty());
}

TEST_F(PDFDocumentTools, RewritesWithThePresets) {
    const fs::path pdf = document("paper.pdf");
    const auto source = pdfroute::proofGraph(*compressor, pdf, "source-proof");

    const fs::path lossless = folder / "pdf-lossless.pdf";
    ASSERT_EQ(pdfroute::rewritePDF(*compressor, pdf, lossless), 0);
    const auto packed = pdfroute::proofGraph(*compressor, lossless, "candidate-proof");
    EXPECT_EQ(packed.version, "1.5");  // object streams were generated
    // Object streams need a cross-reference stream, whose dictionary doubles as the trailer; hence
    // /XRef here, and no /Type in the archival copy below.
    EXPECT_EQ(packed.objects["trailer"]["value"]["/Type"], "/XRef");
    EXPECT_EQ(source.mismatch(packed), std::nullopt);
    EXPECT_LT(fs::file_size(lossless), fs::file_size(pdf));

    // An archival document keeps its cross-reference form: no object streams are made.
    compressor->runState->archivalPDF = true;
    const fs::path archival = folder / "pdf-archival.pdf";
    ASSERT_EQ(pdfroute::rewritePDF(*compressor, pdf, archival), 0);
    const auto kept = pdfroute::proofGraph(*compressor, archival, "candidate-proof");
    EXPECT_EQ(kept.version, "1.4");
    EXPECT_FALSE(kept.objects["trailer"]["value"].contains("/Type"));
    EXPECT_EQ(source.mismatch(kept), std::nullopt);

    // A deadline that has passed gives -2, while a missing input needs only some value other than
    // 0.
    EXPECT_EQ(pdfroute::rewritePDF(*compressor, pdf, folder / "late.pdf", Compressor::Clock::now()), -2);
    EXPECT_NE(pdfroute::rewritePDF(*compressor, folder / "missing.pdf", folder / "none.pdf"), 0);
}

}  // namespace
}  // namespace zendry
