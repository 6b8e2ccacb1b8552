#include "worker/video/FrameProcessor.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace zendry {
namespace {

// A w × h NV12 frame whose luma sample at (x, y) is 10·y + x and whose chroma pair at (x, y) is
// (100 + 10·y + x, 200 + 10·y + x), with rows padded to show that strides are followed.
struct TestFrame {
    int w, h, stride;
    std::vector<uint8_t> luma, chroma;
    TestFrame(int width, int height) : w(width), h(height), stride(width + 6) {
        luma.assign(static_cast<size_t>(stride) * h, 0xEE);
        chroma.assign(static_cast<size_t>(stride) * ((h + 1) / 2), 0xEE);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) luma[y * stride + x] = static_cast<uint8_t>(10 * y + x);
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                chroma[y * stride + 2 * x] = static_cast<uint8_t>(100 + 10 * y + x);
                chroma[y * stride + 2 * x + 1] = static_cast<uint8_t>(200 + 10 * y + x);
            }
    }
    platform::NV12Frame view() const { return {luma.data(), stride, chroma.data(), stride, w, h, 0}; }
};

std::vector<uint8_t> run(const TestFrame& f, int rotation, int dw, int dh) {
    FrameProcessor p(f.w, f.h, rotation, dw, dh);
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 3 / 2, 0);
    p.process(f.view(), out.data());
    return out;
}

TEST(FrameProcessor, TurnsAndSplitsThePlanesUpright) {
    const TestFrame f(4, 2);  // luma rows 0 1 2 3 / 10 11 12 13; chroma pairs (100,200) (101,201)
    struct Row {
        const char* name;
        int rotation, dw, dh;
        std::vector<uint8_t> y, cb, cr;
    };
    const std::vector<Row> rows{
        {"upright", 0, 4, 2, {0, 1, 2, 3, 10, 11, 12, 13}, {100, 101}, {200, 201}},
        {"half turn", 180, 4, 2, {13, 12, 11, 10, 3, 2, 1, 0}, {101, 100}, {201, 200}},
        // A quarter clockwise: the left column, read bottom up, becomes the top row.
        {"quarter clockwise", 90, 2, 4, {10, 0, 11, 1, 12, 2, 13, 3}, {100, 101}, {200, 201}},
        {"quarter counter-clockwise", 270, 2, 4, {3, 13, 2, 12, 1, 11, 0, 10}, {101, 100}, {201, 200}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = run(f, row.rotation, row.dw, row.dh);
        const size_t lumaSize = row.y.size(), quarter = row.cb.size();
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + lumaSize), row.y);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + lumaSize, out.begin() + lumaSize + quarter), row.cb);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + lumaSize + quarter, out.end()), row.cr);
    }
}

TEST(FrameProcessor, ScalesToThePlanSizeBeforeTurning) {
    // A flat grey picture stays grey through scaling; a 1920 × 1080 source turned a quarter fills 720 × 1280.
    TestFrame f(192, 108);
    std::fill(f.luma.begin(), f.luma.end(), 90);
    std::fill(f.chroma.begin(), f.chroma.end(), 128);
    FrameProcessor p(192, 108, 90, 72, 128);
    EXPECT_TRUE(p.scaled());
    std::vector<uint8_t> out(72 * 128 * 3 / 2, 0);
    p.process(f.view(), out.data());
    for (size_t i = 0; i < 72 * 128; ++i) ASSERT_NEAR(out[i], 90, 1) << i;
    for (size_t i = 72 * 128; i < out.size(); ++i) ASSERT_NEAR(out[i], 128, 1) << i;
}

TEST(FrameProcessor, AnOutputOneRowHighWritesNoChroma) {
    const TestFrame f(4, 1);
    FrameProcessor p(4, 1, 0, 4, 1);
    std::vector<uint8_t> out(4 * 1 * 3 / 2 + 2, 0x55);
    p.process(f.view(), out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(out[4], 0x55);
}

}  // namespace
}  // namespace zendry
