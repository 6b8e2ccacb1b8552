// Any bytes through the ASCII85 and ASCIIHex decoders and the JPEG stream header reader.
#include "tests/fuzz/PdfFuzzChecks.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!zendry::fuzz::decodeStreamBytes(std::span<const uint8_t>(data, size))) std::abort();
    return 0;
}
