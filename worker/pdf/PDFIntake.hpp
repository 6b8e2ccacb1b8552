#pragma once

#include "core/pdf/PDFArchival.hpp"
#include "core/pdf/PDFImageRules.hpp"
#include "core/pdf/PDFObjectTable.hpp"
#include "worker/driver/Compressor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zendry::pdfroute {

// What the intake checks learn of a document they accept.
struct PDFIntake {
    PDFObjectTable objects = PDFObjectTable::object();
    PDFArchival archival = PDFArchival::none;
    // The document holds something a page-drawing rewrite would drop or change.
    bool pdfKitUnsafe = false;
    std::vector<std::string> pageObjects;
    std::vector<int64_t> perPagePixels;
    int pageCount = 0;
    std::optional<pdfimagerules::Rules> rules;
    // Rules were found and their candidate scan is not empty.
    bool ladderPlanned = false;
};

// Exports the private copy's object table with qpdf ("pdf.json") and runs every check that may refuse
// the document, in their fixed order; the first that fires throws its refusal sentence. Sets the run's
// archival mark for a PDF/A document.
PDFIntake runIntake(const Compressor& compressor, const std::filesystem::path& workerProgram);

}  // namespace zendry::pdfroute
