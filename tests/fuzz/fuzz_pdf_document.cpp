// Any bytes as a PDF file opened for the proofs: page facts, text and small drawings.
#include "tests/fuzz/FuzzInput.hpp"
#include "tests/fuzz/PdfFuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file = zendry::fuzz::processScratchPath("zendry-fuzz-document-", ".pdf");
    if (!zendry::fuzz::writeInput(file, data, size)) return 0;
    zendry::fuzz::openDocument(file);
    return 0;
}
