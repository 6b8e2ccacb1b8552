// The worker program's side of the PDF and video routes: each runs from its module, loaded on first use.
#include "worker/driver/RouteModule.hpp"

namespace zendry {

PDFRouteResult Compressor::compressPDF() {
    const auto run = reinterpret_cast<routemodule::PDFEntry>(routemodule::entry(routemodule::pdfModule, routemodule::pdfEntry));
    const routemodule::Layout layout = routemodule::layoutFor<PDFRouteResult>();
    PDFRouteResult result;
    routemodule::RouteFailure failure;
    routemodule::check(run(&layout, this, &result, &failure), failure, routemodule::pdfModule);
    return result;
}

WorkerResult Compressor::compressVideo(const std::filesystem::path& source, const SourceFacts& facts) {
    const auto run =
        reinterpret_cast<routemodule::VideoEntry>(routemodule::entry(routemodule::videoModule, routemodule::videoEntry));
    const routemodule::Layout layout = routemodule::layoutFor<WorkerResult>();
    WorkerResult result;
    routemodule::RouteFailure failure;
    routemodule::check(run(&layout, this, &source, &facts, &result, &failure), failure, routemodule::videoModule);
    return result;
}

}  // namespace zendry
