// The PDF route's module: its one entry point.
#include "worker/driver/RouteModule.hpp"

using namespace zendry;

// C linkage and default visibility keep the symbol findable by its plain name. The parameters must
// match routemodule::PDFEntry, because the loader casts the looked-up address to that type
// unchecked.
extern "C" __attribute__((visibility("default"))) int zendryRunPDFRoute(const routemodule::Layout* layout,
                                                                         Compressor* compressor,
                                                                         RouteResult* result,
                                                                         routemodule::RouteFailure* failure) {
    return routemodule::guarded(layout, result, failure, [&] { return compressor->compressPDF(); });
}
