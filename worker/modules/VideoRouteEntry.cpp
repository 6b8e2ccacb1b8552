// The video route's module: its one entry point.
#include "worker/driver/RouteModule.hpp"

using namespace zendry;

// The parameters must keep the order of routemodule::VideoEntry, to which the loader casts this
// symbol's address. `source` and `facts` are dereferenced without a test: the loader passes the
// addresses of its own references, which stay valid during the call.
extern "C" __attribute__((visibility("default"))) int zendryRunVideoRoute(const routemodule::Layout* layout,
                                                                           Compressor* compressor,
                                                                           const std::filesystem::path* source,
                                                                           const SourceFacts* facts,
                                                                           RouteResult* result,
                                                                           routemodule::RouteFailure* failure) {
    return routemodule::guarded(layout, result, failure, [&] { return compressor->compressVideo(*source, *facts); });
}
