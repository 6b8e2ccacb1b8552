/*
 * Converts a frame in up to three stages: scaling to the size it has before the turn, turning or
 * copying into packed rows, and splitting the interleaved chroma. Luma lands directly in the
 * caller's buffer, while chroma passes through rotC_ because it still has to be split. The work
 * buffers are sized in the constructor and overwritten by each process call, so one object cannot
 * serve two calls at the same time.
 */
#include "worker/video/FrameProcessor.hpp"

#include <cstring>

namespace zendry {
namespace {

// Turns a plane of `w` × `h` samples of T (rows `stride` bytes apart) clockwise by `quarterTurns` quarter
// turns into a packed plane. Chroma is turned as 16-bit samples so that each Cb, Cr pair stays together.
template <typename T>
void turn(const uint8_t* from, int stride, int w, int h, int quarterTurns, uint8_t* to) {
    // The stride is in bytes, so the row is found before the cast; x then counts samples of T.
    auto at = [&](int x, int y) { return reinterpret_cast<const T*>(from + static_cast<size_t>(y) * stride)[x]; };
    T* out = reinterpret_cast<T*>(to);
    if (quarterTurns == 2) {
        // Both axes are mirrored: in a 3 × 2 plane the sample at (0, 0) goes to index 1 * 3 + 2 =
        // 5, the last one.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out[static_cast<size_t>(h - 1 - y) * w + (w - 1 - x)] = at(x, y);
        return;
    }
    // The turned plane is h wide and w high.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For a 3 × 2 plane, the top-left sample goes to index 1 (top right) clockwise, and to
            // index 4 (bottom left) counter-clockwise.
            const size_t index = quarterTurns == 1 ? static_cast<size_t>(x) * h + (h - 1 - y)   // clockwise
                                                   : static_cast<size_t>(w - 1 - x) * h + y;  // counter-clockwise
            out[index] = at(x, y);
        }
}

}  // namespace

FrameProcessor::FrameProcessor(int sw, int sh, int rotation, int dw, int dh)
    : sw_(sw), sh_(sh), rotation_(rotation), dw_(dw), dh_(dh) {
    const bool sideways = rotation == 90 || rotation == 270;
    // pw_ × ph_ is the output size before the turn. For a 1080 × 1920 output at 90 degrees it is
    // 1920 × 1080, so a source of that size needs no scaling.
    pw_ = sideways ? dh : dw;
    ph_ = sideways ? dw : dh;
    scaled_ = pw_ != sw || ph_ != sh;
    tmpY_.resize(static_cast<size_t>(dw) * dh);
    tmpC_.resize(static_cast<size_t>(dw) * dh / 2 + 2);
    rotC_.resize(static_cast<size_t>(dw) * dh / 2 + 2);
    if (scaled_) scaler_ = std::make_unique<platform::NV12Scaler>(sw, sh, pw_, ph_);
}

void FrameProcessor::process(const platform::NV12Frame& frame, uint8_t* into) {
    const uint8_t* y = frame.luma;
    int yStride = frame.lumaStride;
    const uint8_t* c = frame.chroma;
    int cStride = frame.chromaStride;
    int w = sw_, h = sh_;
    if (scaled_) {
        // A chroma row holds pw_ / 2 pairs of two bytes, so both scaled planes have a stride of
        // pw_. The pointers and sizes then switch to the scaled planes for the steps below.
        scaler_->scale(y, yStride, c, cStride, tmpY_.data(), pw_, tmpC_.data(), pw_);
        y = tmpY_.data();
        yStride = pw_;
        c = tmpC_.data();
        cStride = pw_;
        w = pw_;
        h = ph_;
    }
    uint8_t* outY = into;
    switch (rotation_) {
    case 0:
        // Copying row by row drops the padding that the source stride may include.
        for (int r = 0; r < dh_; ++r) std::memcpy(outY + static_cast<size_t>(r) * dw_, y + static_cast<size_t>(r) * yStride, dw_);
        if (dh_ != 1)
            for (int r = 0; r < dh_ / 2; ++r)
                std::memcpy(rotC_.data() + static_cast<size_t>(r) * dw_, c + static_cast<size_t>(r) * cStride, dw_ / 2 * 2);
        break;
    default: {
        const int turns = rotation_ == 90 ? 1 : rotation_ == 180 ? 2 : 3;
        turn<uint8_t>(y, yStride, w, h, turns, outY);
        // Width and height count pairs here, while cStride stays in bytes. With an even output
        // width, the turned rows are dw_ bytes long, which the split below relies on.
        turn<uint16_t>(c, cStride, w / 2, h / 2, turns, rotC_.data());
        break;
    }
    }
    if (dh_ < 2) return;
    const size_t quarter = static_cast<size_t>(dw_ / 2) * (dh_ / 2);
    // For a 4 × 2 frame, luma takes bytes 0 to 7, Cb starts at 8 and Cr at 10, and the frame ends
    // after 12 bytes.
    uint8_t* cb = into + static_cast<size_t>(dw_) * dh_;
    uint8_t* cr = cb + quarter;
    for (int r = 0; r < dh_ / 2; ++r) {
        const uint8_t* pairs = rotC_.data() + static_cast<size_t>(r) * dw_;
        for (int x = 0; x < dw_ / 2; ++x) {
            cb[static_cast<size_t>(r) * (dw_ / 2) + x] = pairs[2 * x];
            cr[static_cast<size_t>(r) * (dw_ / 2) + x] = pairs[2 * x + 1];
        }
    }
}

}  // namespace zendry
