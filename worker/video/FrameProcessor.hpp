#pragma once

#include "platform/media/VideoFrameReader.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace zendry {

// Turns one decoded NV12 frame into one planar I420 frame of the plan's size, upright: scales the planes
// when the sizes differ, turns them by a quarter, half or three-quarter turn, and splits the chroma pairs.
// One processor serves one x264 pass; nothing is allocated per frame.
class FrameProcessor final {
public:
    // `sw` × `sh` is the size of every frame of the pass; `rotation` 0, 90, 180 or 270; `dw` × `dh` the
    // plan's (even) output size.
    FrameProcessor(int sw, int sh, int rotation, int dw, int dh);

    // Writes dw × dh × 3 / 2 bytes: Y rows of dw, then Cb and Cr rows of dw / 2, no padding.
    void process(const platform::NV12Frame& frame, uint8_t* into);

    int sw() const { return sw_; }
    int sh() const { return sh_; }
    bool scaled() const { return scaled_; }

private:
    int sw_, sh_, rotation_, dw_, dh_, pw_, ph_;
    bool scaled_;
    std::vector<uint8_t> tmpY_, tmpC_, rotC_;
    std::unique_ptr<platform::NV12Scaler> scaler_;
};

}  // namespace zendry
