// Any bytes as a PDF file opened for the proofs: page facts, text and small drawings.
#include "tests/fuzz/PdfFuzzChecks.hpp"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file = [] {
        const std::filesystem::path shm("/dev/shm");
        const auto dir = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        return dir / ("zendry-fuzz-document-" + std::to_string(::getpid()) + ".pdf");
    }();
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 0;
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
    zendry::fuzz::openDocument(file);
    return 0;
}
