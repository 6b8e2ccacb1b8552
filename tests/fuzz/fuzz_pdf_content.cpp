// Any bytes as a page's content, tokenized and walked for image placements through a form that draws the
// same content again.
#include "tests/fuzz/ContentFuzzChecks.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!zendry::fuzz::walkContent(std::span<const uint8_t>(data, size))) std::abort();
    return 0;
}
