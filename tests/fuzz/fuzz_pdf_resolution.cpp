// Any bytes as a PDF file given to the page resolution walk.
#include "tests/fuzz/FuzzChecks.hpp"
#include "tests/fuzz/FuzzInput.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file = zendry::fuzz::processScratchPath("zendry-fuzz-pdf-", ".pdf");
    if (!zendry::fuzz::writeInput(file, data, size)) return 0;
    if (!zendry::fuzz::measurePdf(file)) std::abort();
    return 0;
}
