// Any bytes as a qpdf export text, loaded as a PDF object graph and proven against itself and a
// changed copy.
#include "tests/fuzz/PdfFuzzChecks.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path work = [] {
        const std::filesystem::path shm("/dev/shm");
        const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        const auto dir = base / ("zendry-fuzz-graph-" + std::to_string(::getpid()));
        zendry::fuzz::prepareGraphFolder(dir);
        return dir;
    }();
    if (!zendry::fuzz::proveExport(std::string(reinterpret_cast<const char*>(data), size), work)) std::abort();
    return 0;
}
