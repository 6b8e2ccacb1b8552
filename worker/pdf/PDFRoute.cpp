// The PDF route: the intake checks, then the candidate copies in their fixed order, each proven against
// the private copy before it may stand; the smallest proven one is published, or the private copy is kept
// with the sentence that says why.
#include "core/imaging/SearchBudget.hpp"
#include "core/jobs/FileSize.hpp"
#include "core/jobs/ZendryError.hpp"
#include "core/pdf/PDFImageCandidates.hpp"
#include "core/presentation/PDFProgress.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/pdf/InPlaceLadder.hpp"
#include "worker/pdf/PDFDocumentTools.hpp"
#include "worker/pdf/PDFIntake.hpp"
#include "worker/pdf/PDFRasterProof.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace zendry {

namespace fs = std::filesystem;
using pdfroute::DetailVerdict;
using pdfroute::OpenedPDF;

namespace {

// Removes the route's dump when it ends, however it ends.
struct RouteFiles {
    fs::path dump;
    ~RouteFiles() {
        if (environmentlimit::isPresent("ZENDRY_KEEP_SCRATCH")) return;
        std::error_code ignored;
        fs::remove(dump, ignored);
    }
};

// The standing copy and the marks that explain why no cheaper one stands.
struct RouteState {
    const Compressor& job;
    const OpenedPDF& sourceDocument;
    const std::vector<int64_t>& perPagePixels;
    std::optional<PDFSemanticGraph> sourceGraph;
    fs::path best;
    std::optional<OpenedPDF> bestDocument;  // none while `best` is the private copy
    int64_t bestBytes = 0;
    bool bestIsSharingCopy = false;
    bool outOfTime = false;
    bool wouldBlur = false;
    bool editingDataKept = false;
    std::vector<std::string> verdictLines;

    const OpenedPDF& bestOpened() const { return bestDocument ? *bestDocument : sourceDocument; }
    bool isBest(const fs::path& file) const { return best == file; }
    void accept(const fs::path& file, OpenedPDF opened, int64_t bytes, bool sharing) {
        best = file;
        bestDocument.emplace(std::move(opened));
        bestBytes = bytes;
        bestIsSharingCopy = sharing;
    }
};

std::optional<int64_t> sizeOf(const fs::path& file) {
    try {
        return fileSize(file);
    } catch (...) {
        return std::nullopt;
    }
}

Compressor::Clock::time_point capped(const Compressor& job, double seconds) {
    const double limit = std::min(job.detailBudget->deadline, seconds);
    return job.detailBudget->started +
           std::chrono::duration_cast<Compressor::Clock::duration>(std::chrono::duration<double>(limit));
}

double secondsSinceStart(const Compressor& job) {
    return std::chrono::duration<double>(Compressor::Clock::now() - job.detailBudget->started).count();
}

// A lossless rewrite of the private copy: the page drawings must be identical and, with a source graph,
// the structure the same.
void proveLossless(RouteState& state, const fs::path& candidate) {
    const auto bytes = sizeOf(candidate);
    if (!bytes || *bytes < 1 || *bytes >= state.bestBytes) return;
    try {
        DetailVerdict verdict = DetailVerdict::notJudged;
        bool rejected = false;
        auto opened = pdfroute::rasterProof(state.job, candidate, state.sourceDocument, state.perPagePixels, true,
                                            verdict, rejected);
        if (!opened) return;
        if (state.sourceGraph) {
            const auto graph = pdfroute::proofGraph(state.job, candidate, "candidate-proof");
            if (state.sourceGraph->mismatch(graph)) return;
        }
        state.accept(candidate, std::move(*opened), *bytes, false);
    } catch (...) {
    }
}

// A candidate proven by its page drawings: lossy ones only while no graph is in force.
void considerCandidate(RouteState& state, const fs::path& candidate, bool lossless,
                       const std::optional<PDFSemanticGraph>& expected, bool sharing, DetailVerdict& verdict,
                       bool& rejected) {
    const auto bytes = sizeOf(candidate);
    if (!bytes || *bytes < 1 || *bytes >= state.bestBytes) return;
    try {
        auto opened = pdfroute::rasterProof(state.job, candidate, state.sourceDocument, state.perPagePixels, lossless,
                                            verdict, rejected);
        if (!opened) return;
        const PDFSemanticGraph* graph = expected ? &*expected : state.sourceGraph ? &*state.sourceGraph : nullptr;
        if (graph) {
            if (!lossless) return;
            const auto copy = pdfroute::proofGraph(state.job, candidate, "candidate-proof");
            if (graph->mismatch(copy)) return;
        }
        state.accept(candidate, std::move(*opened), *bytes, sharing);
    } catch (...) {
    }
}

// The ladder's copy: same page facts, and the same structure apart from the declared image streams.
void proveCandidate(RouteState& state, const fs::path& candidate, const PDFSemanticGraph& source,
                    const InPlaceLadder::Outcome& outcome) {
    const std::string name = candidate.filename().string();
    const auto bytes = sizeOf(candidate);
    if (!bytes || *bytes < 1) {
        state.verdictLines.push_back(name + ": unreadable");
        return;
    }
    if (*bytes >= state.bestBytes) {
        state.verdictLines.push_back(name + ": not smaller than " + std::to_string(state.bestBytes));
        return;
    }
    auto opened = pdfroute::pdfKitFacts(candidate, state.sourceDocument);
    if (!opened) {
        state.verdictLines.push_back(name + ": page count, text, rotation, boxes or links differ");
        return;
    }
    std::optional<PDFSemanticGraph> graph;
    try {
        graph = pdfroute::proofGraph(state.job, candidate, "candidate-proof", capped(state.job, 110));
    } catch (...) {
        state.verdictLines.push_back(name + ": the candidate's graph could not be made");
        return;
    }
    if (const auto difference = source.mismatch(*graph, outcome.replacements)) {
        state.verdictLines.push_back(name + ": the graph proof did not match at " + *difference);
        return;
    }
    state.verdictLines.push_back(name + ": accepted");
    state.accept(candidate, std::move(*opened), *bytes, false);
}

void writeReport(const Compressor& job, const nlohmann::json& report) {
    try {
        std::ofstream out(job.scratch() / "pdf-image-report.json", std::ios::binary | std::ios::trunc);
        out << report.dump(2) << '\n';  // nlohmann's object keeps its keys sorted
    } catch (...) {
    }
}

void stoppedReport(const Compressor& job, const std::string& why, bool noCandidates = false) {
    nlohmann::json report = nlohmann::json::object();
    if (noCandidates) report["candidates"] = 0;
    report["stopped"] = why;
    writeReport(job, report);
}

void ladderStage(RouteState& state, const pdfroute::PDFIntake& intake) {
    const Compressor& job = state.job;
    const auto cjpegli = locateCjpegli();
    if (!intake.rules || !cjpegli || secondsSinceStart(job) >= 45) {
        stoppedReport(job, "no rules file, no pinned tools, or the time for the image ladder had passed");
        return;
    }
    if (pdfimagecandidates::scan(intake.objects, intake.rules->minSide, intake.rules->maxPixels).candidates.empty()) {
        stoppedReport(job, "no JPEG image the ladder may touch", true);
        return;
    }
    std::optional<PDFSemanticGraph> ownGraph;
    if (!state.sourceGraph) {
        try {
            ownGraph = pdfroute::proofGraph(job, job.sourceCopyURL(), "source-proof", capped(job, 45));
        } catch (...) {
            stoppedReport(job, "the graph proof could not be made (images too large in total to hash, or unreadable)");
            return;
        }
    }
    const PDFSemanticGraph& graph = state.sourceGraph ? *state.sourceGraph : *ownGraph;
    const bool planned = intake.ladderPlanned;
    const Compressor progressJob = job;
    InPlaceLadder ladder(job, *intake.rules, intake.objects, intake.pageObjects, *cjpegli, [progressJob, planned](double share) {
        progressJob.writeProgress(pdfprogress::fraction(pdfprogress::Step::ladder, share, planned));
    });
    const auto outcome = ladder.run();
    writeReport(job, outcome ? outcome->report : ladder.report());
    job.writeProgress(pdfprogress::fraction(pdfprogress::Step::proof, 0, planned));
    if (!outcome) return;
    proveCandidate(state, outcome->file, graph, *outcome);
    const fs::path optimized = job.scratch() / "pdf-inplace-optimized.pdf";
    if (state.isBest(outcome->file) && secondsSinceStart(job) < 75 &&
        pdfroute::rewritePDF(job, outcome->file, optimized, capped(job, 75)) == 0)
        proveCandidate(state, optimized, graph, *outcome);
    nlohmann::json report = outcome->report;
    report["published"] = state.isBest(outcome->file) || state.isBest(optimized);
    report["publishedBytes"] = state.bestBytes;
    report["verdicts"] = state.verdictLines;
    writeReport(job, report);
}

// The lossy whole-document copy: qpdf re-encodes the images it may as JPEG and keeps everything else.
// 0 written, anything else not.
int writeEncodedCopy(const Compressor& job, const fs::path& to) {
    try {
        return job.runNamedTool("qpdf", {"--optimize-images", job.sourceCopyURL().string(), to.string()});
    } catch (...) {
        return -1;
    }
}

void lossyStage(RouteState& state, const pdfroute::PDFIntake& intake) {
    const Compressor& job = state.job;
    if (intake.pdfKitUnsafe || !intake.rules || !intake.rules->pdfKitLossyCopy.value_or(false)) return;
    if (!job.detailBudget->maySpend()) {
        state.outOfTime = true;
        state.wouldBlur = false;
        return;
    }
    const fs::path encoded = job.scratch() / "pdf-encoded.pdf";
    const fs::path optimized = job.scratch() / "pdf-encoded-optimized.pdf";
    if (writeEncodedCopy(job, encoded) != 0) {
        state.outOfTime = state.wouldBlur = false;
        return;
    }
    DetailVerdict verdict = DetailVerdict::notJudged;
    bool rejected = false;
    considerCandidate(state, encoded, false, std::nullopt, false, verdict, rejected);
    if (!rejected && job.detailBudget->maySpend() && pdfroute::rewritePDF(job, encoded, optimized) == 0)
        considerCandidate(state, optimized, false, std::nullopt, false, verdict, rejected);
    if (state.isBest(encoded) || state.isBest(optimized)) {
        state.outOfTime = state.wouldBlur = false;
        return;
    }
    if (verdict == DetailVerdict::kept || (verdict == DetailVerdict::notJudged && job.detailBudget->maySpend())) {
        state.outOfTime = state.wouldBlur = false;
    } else if (verdict == DetailVerdict::notJudged) {
        state.outOfTime = true;
        state.wouldBlur = false;
    } else {
        state.outOfTime = false;
        state.wouldBlur = true;
    }
    if (rejected) {
        std::error_code ignored;
        fs::remove(encoded, ignored);
        fs::remove(optimized, ignored);
    }
}

void losslessStage(RouteState& state, bool planned) {
    const Compressor& job = state.job;
    job.writeProgress(pdfprogress::fraction(pdfprogress::Step::lossless, 0, planned));
    const fs::path lossless = job.scratch() / "pdf-lossless.pdf";
    const int status = pdfroute::rewritePDF(job, job.sourceCopyURL(), lossless, capped(job, 75));
    if (status == -2) {
        std::error_code ignored;
        fs::remove(lossless, ignored);
        if (state.isBest(job.sourceCopyURL()))
            state.outOfTime = true;
        else
            state.outOfTime = state.outOfTime || state.isBest(job.scratch() / "pdf-preserved.pdf");
    } else if (status == 0) {
        proveLossless(state, lossless);
    }
}

std::optional<std::string> verdictSentence(const RouteState& state, bool won) {
    if (!won) {
        if (state.wouldBlur) return "Original kept \u00B7 a smaller copy would blur fine detail";
        if (state.outOfTime) return std::string(SearchBudget::ranOutOfTime);
        if (state.editingDataKept) return "Original kept \u00B7 no smaller copy keeps the Illustrator editing data";
        return std::nullopt;
    }
    if (state.bestIsSharingCopy) return "Sharing copy \u00B7 Illustrator editing data removed \u00B7 original preserved";
    if (state.outOfTime && state.wouldBlur) return "Lossless copy \u00B7 a smaller copy would blur fine detail";
    if (state.outOfTime) return "Lossless copy \u00B7 ran out of time to check a smaller one";
    if (state.editingDataKept) return "Illustrator editing data kept \u00B7 original preserved";
    return std::nullopt;
}

// Moves the winner to "result.pdf" inside the scratch folder, through its descriptor.
void moveToResult(const Compressor& job, const fs::path& best) {
    int folder = job.scratchFolder ? job.scratchFolder->descriptor() : -1;
    if (folder < 0) folder = AT_FDCWD;
    const fs::path from = folder == AT_FDCWD ? best : best.filename();
    const fs::path to = folder == AT_FDCWD ? job.scratch() / "result.pdf" : fs::path("result.pdf");
    if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "Could not move the PDF copy into place");
}

}  // namespace

PDFRouteResult Compressor::compressPDF() {
    const RouteFiles files{scratch() / "pdf.json"};
    const auto intake = pdfroute::runIntake(*this, toollookup::ownFolder() / "ZendryWorker");
    const bool planned = intake.ladderPlanned;
    writeProgress(pdfprogress::fraction(pdfprogress::Step::reading, 0, planned));

    const auto sourceDocument = OpenedPDF::open(sourceCopyURL());
    if (!sourceDocument) throw ZendryError("Could not open the PDF document.");
    RouteState state{*this, *sourceDocument, intake.perPagePixels, std::nullopt, sourceCopyURL(), std::nullopt, 0, false, false, false, false, {}};
    if (intake.pdfKitUnsafe) state.sourceGraph = pdfroute::proofGraph(*this, sourceCopyURL(), "source-proof");
    state.best = sourceCopyURL();
    state.bestBytes = fileSize(sourceCopyURL());

    writeProgress(pdfprogress::fraction(pdfprogress::Step::preserving, 0, planned));
    const fs::path preserved = scratch() / "pdf-preserved.pdf";
    int status = -1;
    try {
        status = runNamedTool("qpdf", {"--compression-level=9",
                                       runState->archivalPDF ? "--object-streams=preserve" : "--object-streams=generate",
                                       sourceCopyURL().string(), preserved.string()});
    } catch (...) {
    }
    if (status == 0) proveLossless(state, preserved);

    ladderStage(state, intake);
    lossyStage(state, intake);
    losslessStage(state, planned);
    writeProgress(pdfprogress::fraction(pdfprogress::Step::finishing, 0, planned));

    const bool won = !state.isBest(sourceCopyURL());
    PDFRouteResult result;
    result.message = verdictSentence(state, won);
    if (!won) {
        result.artifact = sourceCopyURL();
        return result;
    }
    pdfroute::renderPagePreview(state.sourceDocument.document, 0, scratch() / "before.png");
    pdfroute::renderPagePreview(state.bestOpened().document, 0, scratch() / "after.png");
    moveToResult(*this, state.best);
    result.artifact = scratch() / "result.pdf";
    result.sharingCopy = state.bestIsSharingCopy;
    return result;
}

}  // namespace zendry
