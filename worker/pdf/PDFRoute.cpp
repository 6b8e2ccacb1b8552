// The PDF route: the intake checks, then the candidate copies in their fixed order, each proven against
// the private copy before it may stand; the smallest proven one is published, or the private copy is kept
// with the sentence that says why.
#include "base/ZendryError.hpp"
#include "core/files/FileSize.hpp"
#include "core/imaging/ReadySaving.hpp"
#include "core/imaging/SearchBudget.hpp"
#include "core/pdf/PDFImageCandidates.hpp"
#include "core/presentation/PDFProgress.hpp"
#include "platform/pdf/PopplerDocument.hpp"
#include "platform/process/NewFile.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/pdf/InPlaceLadder.hpp"
#include "worker/pdf/PDFCandidateProofs.hpp"
#include "worker/pdf/PDFDocumentTools.hpp"
#include "worker/pdf/PDFIntake.hpp"
#include "worker/pdf/PDFRasterProof.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace zendry {

namespace fs = std::filesystem;
using pdfroute::DetailVerdict;
using pdfroute::OpenedPDF;
using pdfroute::RouteState;

namespace {

// Removes the route's dump when it ends, however it ends.
struct RouteFiles {
    fs::path dump;
    ~RouteFiles() {
        if (keepsScratch()) return;
        std::error_code ignored;
        fs::remove(dump, ignored);
    }
};

double secondsSinceStart(const Compressor& job) {
    return std::chrono::duration<double>(Compressor::Clock::now() - job.detailBudget->started).count();
}

void writeReport(const Compressor& job, const nlohmann::json& report) {
    // A report that cannot be written is no failure of the run; it is never written through a planted link.
    try {
        const std::string text = report.dump(2) + '\n';  // nlohmann's object keeps its keys sorted
        (void)platform::writeNewFile(job.scratch() / "pdf-image-report.json",
                                     {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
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
            ownGraph = pdfroute::proofGraph(job, job.sourceCopyURL(), "source-proof", pdfroute::deadlineAt(job, 45));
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
    pdfroute::proveCandidate(state, outcome->file, graph, *outcome);
    const fs::path optimized = job.scratch() / "pdf-inplace-optimized.pdf";
    if (state.isBest(outcome->file) && secondsSinceStart(job) < 75 &&
        pdfroute::rewritePDF(job, outcome->file, optimized, pdfroute::deadlineAt(job, 75)) == 0)
        pdfroute::proveCandidate(state, optimized, graph, *outcome);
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
        return toolStatus(job.runNamedTool("qpdf", {"--optimize-images", job.sourceCopyURL().string(), to.string()}));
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
    pdfroute::considerCandidate(state, encoded, false, std::nullopt, false, verdict, rejected);
    if (!rejected && job.detailBudget->maySpend() && pdfroute::rewritePDF(job, encoded, optimized) == 0)
        pdfroute::considerCandidate(state, optimized, false, std::nullopt, false, verdict, rejected);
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
    const int status = pdfroute::rewritePDF(job, job.sourceCopyURL(), lossless, pdfroute::deadlineAt(job, 75));
    if (status == -2) {
        std::error_code ignored;
        fs::remove(lossless, ignored);
        if (state.isBest(job.sourceCopyURL()))
            state.outOfTime = true;
        else
            state.outOfTime = state.outOfTime || state.isBest(job.scratch() / "pdf-preserved.pdf");
    } else if (status == 0) {
        pdfroute::proveLossless(state, lossless);
    }
}

// The copy without Illustrator's editing data. Only a document whose graph was made before any candidate
// can have one: the update is cut from that graph, and the copy must prove equal to the graph the update
// describes.
void sharingStage(RouteState& state, bool planned) {
    const Compressor& job = state.job;
    job.writeProgress(pdfprogress::fraction(pdfprogress::Step::finishing, 0, planned));
    if (!state.sourceGraph) return;
    std::optional<PDFSemanticGraph::SharingCopy> sharing;
    try {
        sharing = state.sourceGraph->illustratorSharingCopy();
    } catch (...) {
        // No memory for the copy's graph: there is no sharing copy to offer.
    }
    if (job.request.preserveEditingData.value_or(false)) {
        state.editingDataKept = sharing.has_value();
        return;
    }
    if (!sharing) return;
    const fs::path update = job.scratch() / "pdf-sharing-update.json";
    const fs::path copy = job.scratch() / "pdf-sharing.pdf";
    if (!platform::writeNewFile(update, {reinterpret_cast<const uint8_t*>(sharing->update.data()), sharing->update.size()}))
        return;
    int status = -1;
    try {
        // The sharing copy still claims the document's archival class, so it keeps that class's rule.
        status = toolStatus(job.runNamedTool("qpdf", {"--update-from-json=" + update.string(), "--compression-level=9",
                                                      pdfroute::objectStreamsArgument(job),
                                                      job.sourceCopyURL().string(), copy.string()}));
    } catch (...) {
    }
    std::error_code ignored;
    fs::remove(update, ignored);
    if (status != 0) return;
    DetailVerdict verdict = DetailVerdict::notJudged;
    bool rejected = false;
    pdfroute::considerCandidate(state, copy, true, sharing->expected, true, verdict, rejected);
}

bool holdsImage(const PDFObjectTable& objects) {
    if (!objects.is_object()) return false;
    for (const auto& [key, entry] : objects.items()) {
        const nlohmann::json* dictionary = key.starts_with("obj:") ? pdfobjects::streamDictionary(entry) : nullptr;
        const std::string* subtype = dictionary ? pdfobjects::text(*dictionary, "/Subtype") : nullptr;
        if (subtype && *subtype == "/Image") return true;
    }
    return false;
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
    // Only an image could have made a smaller copy that time did not allow.
    if (state.outOfTime && state.holdsImages) return "Lossless copy \u00B7 ran out of time to check a smaller one";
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

// Both previews at once: the source's on a thread with a document of its own, as poppler's may not
// cross threads.
void drawPreviews(const Compressor& job, const RouteState& state) {
    const fs::path source = job.sourceCopyURL();
    const fs::path before = job.scratch() / "before.png";
    std::thread other([&] {
        try {
            if (const auto document = platform::PopplerDocument::open(source))
                pdfroute::renderPagePreview(*document, 0, before);
        } catch (...) {
            // No "before" preview; the copy stands without it, as when the page cannot be drawn.
        }
    });
    try {
        pdfroute::renderPagePreview(state.bestOpened().document, 0, job.scratch() / "after.png");
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
}

}  // namespace

RouteResult Compressor::compressPDF() {
    const RouteFiles files{scratch() / "pdf.json"};
    const auto intake = pdfroute::runIntake(*this, toollookup::ownFolder() / "ZendryWorker");
    const bool planned = intake.ladderPlanned;
    writeProgress(pdfprogress::fraction(pdfprogress::Step::reading, 0, planned));

    const auto sourceDocument = OpenedPDF::open(sourceCopyURL());
    if (!sourceDocument) throw ZendryError("Could not open the PDF document.");
    std::optional<PDFSemanticGraph> sourceGraph;
    if (intake.pdfKitUnsafe) sourceGraph = pdfroute::proofGraph(*this, sourceCopyURL(), "source-proof");
    const int64_t sourceBytes = fileSize(sourceCopyURL());
    RouteState state(*this, *sourceDocument, intake.perPagePixels, sourceBytes);
    state.sourceGraph = std::move(sourceGraph);
    state.holdsImages = holdsImage(intake.objects);

    writeProgress(pdfprogress::fraction(pdfprogress::Step::preserving, 0, planned));
    const fs::path preserved = scratch() / "pdf-preserved.pdf";
    int status = -1;
    try {
        status = toolStatus(runNamedTool("qpdf", {"--compression-level=9", pdfroute::objectStreamsArgument(*this),
                                                  sourceCopyURL().string(), preserved.string()}));
    } catch (...) {
    }
    if (status == 0) pdfroute::proveLossless(state, preserved);

    ladderStage(state, intake);
    lossyStage(state, intake);
    losslessStage(state, planned);
    sharingStage(state, planned);

    const bool won = !state.isBest(sourceCopyURL());
    RouteResult result;
    result.message = verdictSentence(state, won);
    // An unchanged PDF leaves none of its candidates in scratch.
    result.publishRule.tidyWhenUnchanged = true;
    // No copy, or a saving too small to publish: the request ends unchanged, with no preview.
    if (!won || !readysaving::isWorthPublishing(sourceBytes, state.bestBytes, true)) {
        result.artifact = sourceCopyURL();
        return result;
    }
    drawPreviews(*this, state);
    moveToResult(*this, state.best);
    result.artifact = scratch() / "result.pdf";
    result.sharingCopy = state.bestIsSharingCopy;
    return result;
}

}  // namespace zendry
