#pragma once

#include "core/pdf/PDFSemanticGraph.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/pdf/InPlaceLadder.hpp"
#include "worker/pdf/PDFRasterProof.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zendry::pdfroute {

// The PDF route's standing copy and the marks that explain why no cheaper one stands. The proofs below
// replace the standing copy as a whole, and only with a smaller candidate that passed.
struct RouteState {
    const Compressor& job;
    const OpenedPDF& sourceDocument;
    const std::vector<int64_t>& perPagePixels;
    std::optional<PDFSemanticGraph> sourceGraph;
    std::filesystem::path best;
    std::optional<OpenedPDF> bestDocument;  // none while `best` is the private copy
    int64_t bestBytes = 0;
    bool bestIsSharingCopy = false;
    bool outOfTime = false;
    bool wouldBlur = false;
    bool editingDataKept = false;
    // The document holds an image, so a smaller lossy copy of it could exist.
    bool holdsImages = false;
    // One line per in-place candidate, for the ladder's report.
    std::vector<std::string> verdictLines;

    RouteState(const Compressor& job, const OpenedPDF& sourceDocument, const std::vector<int64_t>& perPagePixels,
               int64_t sourceBytes)
        : job(job), sourceDocument(sourceDocument), perPagePixels(perPagePixels), best(job.sourceCopyURL()),
          bestBytes(sourceBytes) {}

    const OpenedPDF& bestOpened() const { return bestDocument ? *bestDocument : sourceDocument; }
    bool isBest(const std::filesystem::path& file) const { return best == file; }
    void accept(const std::filesystem::path& file, OpenedPDF opened, int64_t bytes, bool sharing);
};

// The run's start plus the smaller of the run's detail ceiling and `seconds`.
Compressor::Clock::time_point deadlineAt(const Compressor& job, double seconds);

// A lossless rewrite of the private copy: identical page drawings and, with a source graph, the same
// structure.
void proveLossless(RouteState& state, const std::filesystem::path& candidate);

// A candidate proven by its page drawings, then against `expected` (or the source graph) when one is
// in force; a lossy candidate never wins while a graph is. `verdict` and `rejected` are the raster
// proof's, shared by the candidates of one stage.
void considerCandidate(RouteState& state, const std::filesystem::path& candidate, bool lossless,
                       const std::optional<PDFSemanticGraph>& expected, bool sharing, DetailVerdict& verdict,
                       bool& rejected);

// The ladder's copy: the same page facts, and the same structure apart from the declared image streams.
// Appends one line to the state's verdict lines, beginning with the candidate's file name.
void proveCandidate(RouteState& state, const std::filesystem::path& candidate, const PDFSemanticGraph& source,
                    const InPlaceLadder::Outcome& outcome);

}  // namespace zendry::pdfroute
