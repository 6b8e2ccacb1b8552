// The PDF route's module: its one entry point.
#include "worker/driver/RouteModule.hpp"

using namespace zendry;

extern "C" __attribute__((visibility("default"))) int zendryRunPDFRoute(const routemodule::Layout* layout,
                                                                         Compressor* compressor,
                                                                         PDFRouteResult* result,
                                                                         routemodule::RouteFailure* failure) {
    if (!(*layout == routemodule::layoutFor<PDFRouteResult>())) return 2;
    try {
        *result = compressor->compressPDF();
        return 0;
    } catch (...) {
        *failure = routemodule::capture(std::current_exception());
        return 1;
    }
}
