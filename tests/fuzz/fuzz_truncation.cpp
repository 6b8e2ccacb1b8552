// Any bytes as a GIF, BMP or PNG file given to the truncation tests.
#include "tests/fuzz/FuzzChecks.hpp"
#include "tests/fuzz/FuzzInput.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file = zendry::fuzz::processScratchPath("zendry-fuzz-truncation-");
    if (!zendry::fuzz::writeInput(file, data, size)) return 0;
    zendry::fuzz::judgeTruncation(file);
    return 0;
}
