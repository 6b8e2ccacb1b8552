// The worker program's side of the PDF and video routes: each runs from its module, loaded on first use.
#include "worker/driver/RouteModule.hpp"

#include "core/sentences/Refusals.hpp"

namespace zendry {

RouteResult Compressor::compressPDF() {
    // A worker without its PDF module is a build that cannot make PDF copies, and says so.
    const std::string& missing = refusals::pdfUnavailable();
    const auto run =
        reinterpret_cast<routemodule::PDFEntry>(routemodule::entry(routemodule::pdfModule, routemodule::pdfEntry, missing));
    const routemodule::Layout layout = routemodule::layout();
    RouteResult result;
    routemodule::RouteFailure failure;
    routemodule::check(run(&layout, this, &result, &failure), failure, routemodule::pdfModule, missing);
    return result;
}

RouteResult Compressor::compressVideo(const std::filesystem::path& source, const SourceFacts& facts) {
    // A worker without its video module is a build that cannot make video copies, and says so.
    const std::string& missing = refusals::videoUnavailable();
    const auto run = reinterpret_cast<routemodule::VideoEntry>(
        routemodule::entry(routemodule::videoModule, routemodule::videoEntry, missing));
    const routemodule::Layout layout = routemodule::layout();
    RouteResult result;
    routemodule::RouteFailure failure;
    routemodule::check(run(&layout, this, &source, &facts, &result, &failure), failure, routemodule::videoModule,
                       missing);
    return result;
}

}  // namespace zendry
