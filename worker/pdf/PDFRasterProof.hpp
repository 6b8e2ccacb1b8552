#pragma once

#include "platform/crypto/Sha256.hpp"
#include "platform/pdf/PdfStructure.hpp"
#include "platform/pdf/PopplerDocument.hpp"
#include "worker/driver/Compressor.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zendry::pdfroute {

// What the proofs learn of a source page, kept so that each page is read and drawn once however many
// candidates are proven against it: its text and the digest of its proof drawing.
struct ProvenPage {
    bool textRead = false;
    std::optional<std::string> text;
    std::optional<platform::Sha256Digest> drawing;  // none until drawn, or when it could not be drawn
};

// A PDF opened both ways the proofs read it: drawn and read as text through poppler, its page boxes,
// rotations and annotations through qpdf.
struct OpenedPDF {
    std::filesystem::path file;
    platform::PopplerDocument document;
    platform::PdfStructure structure;
    // Filled as proofs against this document run; one entry per page, each written by one thread.
    mutable std::vector<ProvenPage> provenPages;

    // Nothing when either reader cannot open the file (a password it needs included).
    static std::optional<OpenedPDF> open(const std::filesystem::path& file);
};

// Whether a lossy candidate keeps the source's fine detail: not judged yet, kept, or blurred. Shared
// by the raster proofs of one route stage, so the pass runs at most once.
enum class DetailVerdict { notJudged, kept, blurred };

// "type|url|x y width height" of each annotation, in the page's order.
std::vector<std::string> annotationSignatures(const platform::PdfPageFacts& page);
// The candidate opened when it is not encrypted and has the source's page count, text, boxes,
// rotations and annotations; nothing otherwise. Never throws.
std::optional<OpenedPDF> pdfKitFacts(const std::filesystem::path& candidate, const OpenedPDF& source);

// The facts, then every page of both documents drawn at 612 x 792 and compared: byte for byte for a
// lossless candidate (against the digest of the source's drawing, drawn once for all candidates), by a
// mean difference below 8 for a lossy one, which then needs the fine-detail verdict. The candidate
// opened when it passes; otherwise nothing, and `rejected` is set.
std::optional<OpenedPDF> rasterProof(const Compressor& compressor, const std::filesystem::path& candidate,
                                     const OpenedPDF& source, const std::vector<int64_t>& perPagePixels, bool lossless,
                                     DetailVerdict& verdict, bool& rejected);

// Every page of the source against the candidate at the resolution of its sharpest placed image (at
// most 300 dpi), in bands, pages in parallel behind the weighted gate. True when every page keeps its
// detail; a page reached after the detail budget ran out counts as lost.
bool fineDetailPass(const Compressor& compressor, const OpenedPDF& source, const OpenedPDF& candidate,
                    const std::vector<int64_t>& perPagePixels);

// The page as a PNG whose longer side is 2400 pixels; writes nothing when it cannot.
void renderPagePreview(const platform::PopplerDocument& document, int index, const std::filesystem::path& to);

}  // namespace zendry::pdfroute
