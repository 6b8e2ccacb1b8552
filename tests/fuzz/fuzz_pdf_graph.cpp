// Any bytes as a qpdf export text, loaded as a PDF object graph and proven against itself and a
// changed copy.
#include "tests/fuzz/FuzzInput.hpp"
#include "tests/fuzz/PdfFuzzChecks.hpp"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path work = [] {
        const auto dir = zendry::fuzz::processScratchPath("zendry-fuzz-graph-");
        zendry::fuzz::prepareGraphFolder(dir);
        return dir;
    }();
    if (!zendry::fuzz::proveExport(std::string(reinterpret_cast<const char*>(data), size), work)) std::abort();
    return 0;
}
