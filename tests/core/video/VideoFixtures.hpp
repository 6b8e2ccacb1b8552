#pragma once

#include "core/video/VideoPlan.hpp"

namespace zendry::fixtures {

// The plan of the worked example: 1280 × 720 at 30000/1001 with two-pass average rate.
inline VideoPlan examplePlan() {
    VideoPlan p;
    p.width = 1280;
    p.height = 720;
    p.fpsNumerator = 30000;
    p.fpsDenominator = 1001;
    p.mode = "abr2";
    p.videoKbps = 2500;
    p.vbvKbps = 10'000;
    p.vbvBufferKbps = 10'000;
    p.references = 5;
    p.level = "3.1";
    p.expectedBytes = 19'710'000;
    p.passesAudio = true;
    return p;
}

}  // namespace zendry::fixtures
