// Any bytes as a video file: opened, inspected and its first frames decoded through the media layer.
#include "tests/fuzz/FuzzInput.hpp"
#include "tests/fuzz/VideoFuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file = zendry::fuzz::processScratchPath("zendry-fuzz-media-", ".mp4");
    if (!zendry::fuzz::writeInput(file, data, size)) return 0;
    zendry::fuzz::readMediaSource(file);
    return 0;
}
