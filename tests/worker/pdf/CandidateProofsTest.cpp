/*
 * Drives the candidate proofs against a real one-page source PDF and candidates that are absent,
 * empty, too large or no PDF. The fixture opens the source before the test body; each table case
 * then builds a fresh RouteState around it, sends one candidate path through the proving and
 * considering calls, and checks that the standing best has not moved. The last part gets past the
 * size gate with a tiny file, so that the refusal there comes from the examination itself.
 */
#include "tests/helpers/PdfWriter.hpp"
#include "tests/worker/pdf/PdfCompressorFixture.hpp"
#include "worker/pdf/PDFCandidateProofs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zendry {
namespace {

namespace fs = std::filesystem;
using pdfroute::DetailVerdict;
using pdfroute::RouteState;
using testpdf::PdfFile;

class CandidateProofs : public testpdf::CompressorFixture {
protected:
    std::optional<pdfroute::OpenedPDF> source;
    std::vector<int64_t> pixels{0};

    void SetUp() override {
        CompressorFixture::SetUp();
        // A skip raised in the base SetUp only returns from that function, so this one has to stop
        // by itself before it builds anything.
        if (IsSkipped()) return;
        PdfFile f;
        // The literal references 2 0 R, 3 0 R and 4 0 R hold only while these four adds keep their
        // order.
        const int catalog = f.add("<< /Type /Catalog /Pages 2 0 R >>");
        f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
        f.add(PdfFile::stream("", "0 0 m 100 100 l S"));
        source = pdfroute::OpenedPDF::open(folder.write("source-copy.pdf", f.bytes(catalog)));
        ASSERT_TRUE(source);
    }
};

// The size comes first: a candidate that cannot win is never opened, so even a file that is no PDF at all
// leaves every mark as it was; the ladder's copy says why in its line.
TEST_F(CandidateProofs, OnlyASmallerFileIsExamined) {
    const int64_t standing = 1'048'576;
    struct Case {
        const char* name;
        std::string bytes;  // none: no file
        bool exists;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"empty", "", true, "candidate.pdf: unreadable"},
        {"missing", "", false, "candidate.pdf: unreadable"},
        {"as large as the standing copy", std::string(standing, 'x'), true, "candidate.pdf: not smaller than 1048576"},
        {"larger", std::string(standing + 1, 'x'), true, "candidate.pdf: not smaller than 1048576"},
    };
    const InPlaceLadder::Outcome outcome{folder / "candidate.pdf", {}, nlohmann::json::object()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path candidate = folder / "candidate.pdf";
        // The cases share one path, so the file of the previous case has to go first; otherwise
        // "missing" would find the empty file.
        fs::remove(candidate);
        if (c.exists) folder.write("candidate.pdf", c.bytes);
        // A new state for each case, because the check below expects exactly one verdict line.
        RouteState state(*compressor, *source, pixels, standing);
        state.sourceGraph = PDFSemanticGraph{};
        pdfroute::proveCandidate(state, candidate, PDFSemanticGraph{}, outcome);
        EXPECT_EQ(state.verdictLines, std::vector<std::string>{c.line});

        DetailVerdict verdict = DetailVerdict::notJudged;
        bool rejected = false;
        // Called with both flags off and no graph, then with both on and a graph: neither form may
        // touch the verdict, the rejection flag or the best.
        pdfroute::considerCandidate(state, candidate, false, std::nullopt, false, verdict, rejected);
        pdfroute::considerCandidate(state, candidate, true, PDFSemanticGraph{}, true, verdict, rejected);
        pdfroute::proveLossless(state, candidate);
        EXPECT_EQ(verdict, DetailVerdict::notJudged);
        EXPECT_FALSE(rejected);
        EXPECT_EQ(state.best, compressor->sourceCopyURL());
        EXPECT_EQ(state.bestBytes, standing);
        EXPECT_FALSE(state.bestIsSharingCopy);
    }
    // A smaller file that is no PDF is examined, and turned down.
    folder.write("candidate.pdf", "not a PDF");
    RouteState state(*compressor, *source, pixels, standing);
    DetailVerdict verdict = DetailVerdict::notJudged;
    bool rejected = false;
    pdfroute::considerCandidate(state, folder / "candidate.pdf", false, std::nullopt, false, verdict, rejected);
    // Nine bytes are below the standing 1048576, so the file is examined, and this time the flag
    // is set.
    EXPECT_TRUE(rejected);
    EXPECT_EQ(state.best, compressor->sourceCopyURL());
    pdfroute::proveCandidate(state, folder / "candidate.pdf", PDFSemanticGraph{}, {});
    // The whole list is compared, so considerCandidate, which ran on this same state before, must
    // have added no line of its own.
    EXPECT_EQ(state.verdictLines,
              std::vector<std::string>{"candidate.pdf: page count, text, rotation, boxes or links differ"});
}

}  // namespace
}  // namespace zendry
