// Any bytes given to the Multi-Picture split and join.
#include "tests/fuzz/FuzzChecks.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    if (!zendry::fuzz::splitAndJoin(bytes)) std::abort();
    return 0;
}
