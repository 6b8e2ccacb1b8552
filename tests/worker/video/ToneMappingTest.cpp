#include "platform/media/VideoFrameReader.hpp"
#include "worker/video/VideoClips.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace zendry {
namespace {

using testing::VideoClips;

std::vector<uint8_t> firstLuma(const std::filesystem::path& file, bool toneMap) {
    platform::VideoFrameReader reader(file, {0, false, toneMap});
    EXPECT_TRUE(reader.next());
    const auto frame = reader.latest();
    std::vector<uint8_t> luma;
    for (int y = 0; y < frame.height; ++y)
        luma.insert(luma.end(), frame.luma + y * frame.lumaStride, frame.luma + y * frame.lumaStride + frame.width);
    return luma;
}

double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::fabs(double(a[i]) - double(b[i]));
    return sum / static_cast<double>(a.size());
}

// HLG samples are never passed on as if they were SDR: the reader runs them through the tone mapping.
TEST(ToneMapping, HLGPicturesAreMappedNotReadAsIs) {
    VideoClips clips;
    const auto hlg = clips.make("hlg.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=0.2", "-c:v",
                                            "libx264", "-qp", "0", "-pix_fmt", "yuv420p10le", "-color_primaries",
                                            "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc"});
    const auto mapped = firstLuma(hlg, true);
    const auto asIs = firstLuma(hlg, false);
    ASSERT_EQ(mapped.size(), asIs.size());
    EXPECT_GT(meanDifference(mapped, asIs), 5.0);
}

}  // namespace
}  // namespace zendry
