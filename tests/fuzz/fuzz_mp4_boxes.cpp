// Any bytes as an ISO base media file given to our box and edit-list reader.
#include "tests/fuzz/VideoFuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zendry::fuzz::readMp4Boxes({data, size});
    return 0;
}
