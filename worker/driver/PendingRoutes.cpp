// Routes whose code is not in this build yet. Each ends the request with a skipped result that says so;
// a route's own file replaces its entry here when it arrives.
#include "core/jobs/ZendryError.hpp"
#include "worker/driver/Compressor.hpp"
#include "worker/driver/WorkerEntry.hpp"

namespace zendry {

PDFRouteResult Compressor::compressPDF() {
    throw ZendryError("PDF copies aren't part of this build yet, so this file was left as it is.");
}

}  // namespace zendry
