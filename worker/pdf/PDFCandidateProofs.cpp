/*
 * Decides whether a candidate PDF may replace the standing copy in RouteState. The three proofs
 * share one path: size first, then the facts or drawings of the pages, then the structural graph,
 * and only after that `accept`, which swaps the whole standing copy. A check that fails returns
 * early and leaves the state's best copy as it was. Each acceptance lowers `bestBytes`, so the
 * order in which candidates arrive matters: a later one must beat the last winner, not the source.
 */
#include "worker/pdf/PDFCandidateProofs.hpp"

#include "core/files/FileSize.hpp"
#include "worker/pdf/PDFDocumentTools.hpp"

#include <algorithm>
#include <future>

namespace zendry::pdfroute {

namespace fs = std::filesystem;

namespace {

// A size that cannot be read becomes an empty result, so callers treat it as a failed candidate
// instead of handling an exception.
std::optional<int64_t> sizeOf(const fs::path& file) {
    try {
        return fileSize(file);
    } catch (...) {
        return std::nullopt;
    }
}

// The size test comes before any opening, drawing or export: only a smaller file may be examined.
std::optional<int64_t> smallerSize(const RouteState& state, const fs::path& candidate) {
    const auto bytes = sizeOf(candidate);
    // The comparison is strict: with a best of 1000 bytes, a candidate of 999 goes on and one of
    // 1000 does not. An empty file is turned away as well.
    if (!bytes || *bytes < 1 || *bytes >= state.bestBytes) return std::nullopt;
    return bytes;
}

// With `wanted`, the candidate's graph exported by qpdf while its pages are drawn; an empty future
// otherwise. The export writes to files of its own, so it may run beside any other tool.
std::future<PDFSemanticGraph> graphWhileDrawing(const RouteState& state, const fs::path& candidate, bool wanted) {
    if (!wanted) return {};
    // The path is captured by value but the job by reference. A future from std::async waits in
    // its destructor, so a caller that returns early still blocks until the export ends, and the
    // job outlives the task. An exception in proofGraph surfaces at `get()`.
    return std::async(std::launch::async, [&job = state.job, candidate] { return proofGraph(job, candidate, "candidate-proof"); });
}

}  // namespace

// The four fields change together because `isBest`, `bestOpened` and the size test each read a
// different one. Once `bestDocument` is filled, `bestOpened` stops falling back to the source
// document.
void RouteState::accept(const fs::path& file, OpenedPDF opened, int64_t bytes, bool sharing) {
    best = file;
    bestDocument.emplace(std::move(opened));
    bestBytes = bytes;
    bestIsSharingCopy = sharing;
}

Compressor::Clock::time_point deadlineAt(const Compressor& job, double seconds) {
    // Counted from the run's start, not from now: with 110 seconds asked, a ceiling of 90 gives
    // start plus 90, and a ceiling of 300 gives start plus 110.
    const double limit = std::min(job.detailBudget->deadline, seconds);
    return job.detailBudget->started +
           std::chrono::duration_cast<Compressor::Clock::duration>(std::chrono::duration<double>(limit));
}

void proveLossless(RouteState& state, const fs::path& candidate) {
    const auto bytes = smallerSize(state, candidate);
    if (!bytes) return;
    try {
        DetailVerdict verdict = DetailVerdict::notJudged;
        bool rejected = false;
        auto graph = graphWhileDrawing(state, candidate, state.sourceGraph.has_value());
        auto opened = rasterProof(state.job, candidate, state.sourceDocument, state.perPagePixels, true, verdict,
                                  rejected);
        if (!opened) return;
        // `get()` is valid here because the export was started under the same condition, a source
        // graph being present.
        if (state.sourceGraph && state.sourceGraph->mismatch(graph.get())) return;
        state.accept(candidate, std::move(*opened), *bytes, false);
    } catch (...) {
    }
}

void considerCandidate(RouteState& state, const fs::path& candidate, bool lossless,
                       const std::optional<PDFSemanticGraph>& expected, bool sharing, DetailVerdict& verdict,
                       bool& rejected) {
    const auto bytes = smallerSize(state, candidate);
    if (!bytes) return;
    try {
        // `expected` takes precedence over the source graph; with neither, the drawings alone
        // decide.
        const PDFSemanticGraph* graph = expected ? &*expected : state.sourceGraph ? &*state.sourceGraph : nullptr;
        // A lossy candidate cannot win while a graph is in force, so no export is started for it.
        // Its raster proof still runs, with the caller's `verdict` and `rejected` passed in.
        auto candidateGraph = graphWhileDrawing(state, candidate, graph && lossless);
        auto opened = rasterProof(state.job, candidate, state.sourceDocument, state.perPagePixels, lossless, verdict,
                                  rejected);
        if (!opened) return;
        if (graph) {
            if (!lossless) return;
            if (graph->mismatch(candidateGraph.get())) return;
        }
        state.accept(candidate, std::move(*opened), *bytes, sharing);
    } catch (...) {
    }
}

void proveCandidate(RouteState& state, const fs::path& candidate, const PDFSemanticGraph& source,
                    const InPlaceLadder::Outcome& outcome) {
    const std::string name = candidate.filename().string();
    // Uses sizeOf rather than smallerSize, because an unreadable file and one that is too large
    // get different report lines.
    const auto bytes = sizeOf(candidate);
    if (!bytes || *bytes < 1) {
        state.verdictLines.push_back(name + ": unreadable");
        return;
    }
    if (*bytes >= state.bestBytes) {
        state.verdictLines.push_back(name + ": not smaller than " + std::to_string(state.bestBytes));
        return;
    }
    auto opened = pdfKitFacts(candidate, state.sourceDocument);
    if (!opened) {
        state.verdictLines.push_back(name + ": page count, text, rotation, boxes or links differ");
        return;
    }
    std::optional<PDFSemanticGraph> graph;
    try {
        // The export stops at 110 seconds after the run's start, or sooner if the run's ceiling is
        // lower; a stop there ends in the catch below.
        graph = proofGraph(state.job, candidate, "candidate-proof", deadlineAt(state.job, 110));
    } catch (...) {
        state.verdictLines.push_back(name + ": the candidate's graph could not be made");
        return;
    }
    // `outcome.replacements` names the differences that are allowed; the first one outside them is
    // returned as text and goes into the report line.
    if (const auto difference = source.mismatch(*graph, outcome.replacements)) {
        state.verdictLines.push_back(name + ": the graph proof did not match at " + *difference);
        return;
    }
    state.verdictLines.push_back(name + ": accepted");
    state.accept(candidate, std::move(*opened), *bytes, false);
}

}  // namespace zendry::pdfroute
