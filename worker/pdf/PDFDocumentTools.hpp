#pragma once

#include "core/pdf/PDFArchival.hpp"
#include "core/pdf/PDFObjectTable.hpp"
#include "core/pdf/PDFSemanticGraph.hpp"
#include "worker/driver/Compressor.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace zendry::pdfroute {

struct CatalogMetadata {
    PDFArchival archival = PDFArchival::none;
    // A PDF/A document whose part allows object streams (PDF/A-2 and later).
    bool objectStreamsAllowed = false;
};

// The catalogue's XMP packet (fetched with qpdf into "catalog-metadata.xmp", removed after reading) and
// its output intents, classified. Never fails: what cannot be read counts as absent.
CatalogMetadata readCatalogMetadata(const Compressor& compressor, const PDFObjectTable& objects);

// How every rewrite of the route writes object streams: kept as they are when the document's archival
// class forbids them (the run's archival mark), generated otherwise.
std::string objectStreamsArgument(const Compressor& compressor);

// The file's graph through qpdf's export with its stream data in scratch files named after `name`
// ("source-proof", "candidate-proof"); the export and every stream file of that name are gone when it
// returns, whatever happened. Throws "Could not verify PDF document features." when qpdf fails (a run
// stopped at the deadline included), the graph's own errors, and those of the tool lookup and runner.
PDFSemanticGraph proofGraph(const Compressor& compressor, const std::filesystem::path& pdf, const std::string& name,
                            std::optional<Compressor::Clock::time_point> deadline = std::nullopt);

// A lossless rewrite with the preset arguments (object streams kept for an archival document).
// 0 written, -2 stopped at the deadline, -1 qpdf not found or not started, else qpdf's status.
int rewritePDF(const Compressor& compressor, const std::filesystem::path& input, const std::filesystem::path& output,
               std::optional<Compressor::Clock::time_point> deadline = std::nullopt);

}  // namespace zendry::pdfroute
