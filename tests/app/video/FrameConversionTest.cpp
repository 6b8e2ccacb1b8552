// The player's frame conversion at every size a pane may ask for, narrow ones included: nothing is written
// past the caller's picture (bytes beyond it keep a pattern the test put there), and every pixel of it is
// written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/image/TestImageWriters.hpp"
#include "platform/media/VideoReader.hpp"
#include "tests/app/video/VideoFixtures.hpp"

namespace zendry {
namespace {

TEST(FrameConversion, NarrowAndTurnedPicturesStayInsideTheirBuffer) {
    testimages::TempDir folder;
    for (int clockwise : {0, 90, 180, 270}) {
        SCOPED_TRACE("turned " + std::to_string(clockwise));
        const std::filesystem::path clip = folder / ("clip-" + std::to_string(clockwise) + ".mp4");
        videotest::writeClip(clip, {.width = 320, .height = 180, .frames = 2, .clockwise = clockwise});
        platform::VideoReader reader(clip);
        ASSERT_TRUE(reader.next());
        constexpr uint32_t unwritten = 0x5AA5C33C;  // the conversion's alpha is always 255: never this
        for (int width : {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 33, 145}) {
            for (int height : {1, 2, 3, 9, 16, 90, 257}) {
                // Rows exactly as wide as the picture, then a tail that must stay as it was.
                std::vector<uint32_t> pixels(size_t(width) * height + 64, unwritten);
                reader.toRGB32(width, height, reinterpret_cast<uint8_t*>(pixels.data()), ptrdiff_t(width) * 4);
                for (size_t i = size_t(width) * height; i < pixels.size(); ++i)
                    ASSERT_EQ(pixels[i], unwritten) << width << " x " << height << ": written past the end";
                for (size_t i = 0; i < size_t(width) * height; ++i)
                    ASSERT_EQ(pixels[i] >> 24, 0xFFu) << width << " x " << height << ": pixel " << i << " not written";
            }
        }
    }
}

}  // namespace
}  // namespace zendry
