// Any bytes as a qpdf export text or object table, given to the image scan, actions, archival class,
// page pixels and replacement dictionaries.
#include "tests/fuzz/PdfFuzzChecks.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!zendry::fuzz::analyseTable(std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
    return 0;
}
