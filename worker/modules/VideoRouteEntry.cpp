// The video route's module: its one entry point.
#include "worker/driver/RouteModule.hpp"

using namespace zendry;

extern "C" __attribute__((visibility("default"))) int zendryRunVideoRoute(const routemodule::Layout* layout,
                                                                           Compressor* compressor,
                                                                           const std::filesystem::path* source,
                                                                           const SourceFacts* facts,
                                                                           WorkerResult* result,
                                                                           routemodule::RouteFailure* failure) {
    if (!(*layout == routemodule::layoutFor<WorkerResult>())) return 2;
    try {
        *result = compressor->compressVideo(*source, *facts);
        return 0;
    } catch (...) {
        *failure = routemodule::capture(std::current_exception());
        return 1;
    }
}
