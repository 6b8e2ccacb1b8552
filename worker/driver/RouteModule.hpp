#pragma once

#include "worker/driver/Compressor.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace zendry {

// The PDF and video routes, with poppler, qpdf and FFmpeg behind them, are built as modules that the worker
// loads only when a request needs one, so that an image request starts without those libraries. Each module
// has one C entry point; the records it is handed are those of the same build, and nothing thrown crosses
// it: a failure comes back as a `RouteFailure` and is thrown again on the worker's side.
namespace routemodule {

// Raised whenever a record passed through an entry point changes its shape.
inline constexpr int interfaceVersion = 2;

inline constexpr const char* pdfModule = "ZendryPDFRoute.so";
inline constexpr const char* pdfEntry = "zendryRunPDFRoute";
inline constexpr const char* videoModule = "ZendryVideoRoute.so";
inline constexpr const char* videoEntry = "zendryRunVideoRoute";

// What a failure inside a module was, enough to throw an equivalent one outside it: the sentence, whether
// it was a ZendryError, the error number of a system error and whether a full disk lies anywhere in its chain.
struct RouteFailure {
    enum class Kind { zendry, system, other, unknown };
    Kind kind = Kind::unknown;
    int errorNumber = 0;
    bool outOfSpace = false;
    std::string text;
};

// The sizes of the records an entry point reads or fills, compared on both sides before anything runs.
struct Layout {
    int version = interfaceVersion;
    size_t compressor = 0;
    size_t facts = 0;
    size_t result = 0;
    size_t failure = 0;
    bool operator==(const Layout&) const = default;
};

constexpr Layout layout() {
    return Layout{interfaceVersion, sizeof(Compressor), sizeof(SourceFacts), sizeof(RouteResult), sizeof(RouteFailure)};
}

// Entry points return 0 when the route returned, 1 when it failed (the failure filled in), 2 when the layouts
// differ (a module from another build).
using PDFEntry = int (*)(const Layout*, Compressor*, RouteResult*, RouteFailure*);
using VideoEntry = int (*)(const Layout*, Compressor*, const std::filesystem::path*, const SourceFacts*, RouteResult*,
                           RouteFailure*);

RouteFailure capture(const std::exception_ptr& failure);
[[noreturn]] void rethrow(const RouteFailure& failure);

// An entry point's body: the layout check, then the route with every failure caught.
template <typename Route>
int guarded(const Layout* layout, RouteResult* result, RouteFailure* failure, Route route) noexcept {
    if (!(*layout == routemodule::layout())) return 2;
    try {
        *result = route();
        return 0;
    } catch (...) {
        *failure = capture(std::current_exception());
        return 1;
    }
}

// The entry point `symbol` of the module `name` in the worker's own folder (from /proc/self/exe only), loaded
// once and kept. Throws ZendryError `missing` (the sentence this build gives for a copy it cannot make) when
// the module is missing or cannot be loaded (the loader's reason goes to standard error).
void* entry(const char* name, const char* symbol, const std::string& missing);
// An entry point's answer: 0 returns, 1 throws the relayed failure, anything else (a module of another build)
// throws `missing`.
void check(int status, const RouteFailure& failure, const char* name, const std::string& missing);

}  // namespace routemodule

}  // namespace zendry
