// The PDF route: the intake checks, then (until the candidate copies are built) the sentence that says
// PDF copies are not made yet.
#include "core/jobs/ZendryError.hpp"
#include "core/presentation/PDFProgress.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/driver/EnvironmentLimit.hpp"
#include "worker/driver/ToolLookup.hpp"
#include "worker/pdf/PDFIntake.hpp"

#include <system_error>

namespace zendry {

namespace {

// Removes the route's work files when it ends, however it ends.
struct RouteFiles {
    std::filesystem::path dump;
    ~RouteFiles() {
        if (environmentlimit::isPresent("ZENDRY_KEEP_SCRATCH")) return;
        std::error_code ignored;
        std::filesystem::remove(dump, ignored);
    }
};

}  // namespace

PDFRouteResult Compressor::compressPDF() {
    const RouteFiles files{scratch() / "pdf.json"};
    const auto intake = pdfroute::runIntake(*this, toollookup::ownFolder() / "ZendryWorker");
    writeProgress(pdfprogress::fraction(pdfprogress::Step::reading, 0, intake.ladderPlanned));
    throw ZendryError("PDF copies aren't part of this build yet, so this file was left as it is.");
}

}  // namespace zendry
