// Any bytes given to the HEIF container reader.
#include "tests/fuzz/FuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that any read past the end is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    zendry::fuzz::readHEIF(bytes);
    return 0;
}
