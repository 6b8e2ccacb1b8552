// The player's frame conversion at every size a pane may ask for, narrow ones and the video's own included:
// nothing is written past the caller's picture (bytes beyond it keep a pattern the test put there), and
// every pixel of it is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/image/TestImageWriters.hpp"
#include "platform/media/VideoReader.hpp"
#include "tests/app/video/VideoFixtures.hpp"

namespace zendry {
namespace {

TEST(FrameConversion, NarrowTurnedAndFullSizePicturesStayInsideTheirBuffer) {
    testimages::TempDir folder;
    // Stored sizes: an ordinary one, and widths that libswscale's unscaled path overruns by 8 bytes (30, 270:
    // 14 past a multiple of 16) or by several dozen (4, 6) when a picture is converted at its own size.
    const std::pair<int, int> stored[] = {{320, 180}, {270, 32}, {30, 18}, {6, 8}, {4, 4}};
    for (const auto& [storedWidth, storedHeight] : stored) {
        for (int clockwise : {0, 90, 180, 270}) {
            const std::string name = std::to_string(storedWidth) + "x" + std::to_string(storedHeight) + " turned " +
                                     std::to_string(clockwise);
            SCOPED_TRACE(name);
            const std::filesystem::path clip = folder / (name + ".mp4");
            videotest::writeClip(clip, {.width = storedWidth, .height = storedHeight, .frames = 2, .clockwise = clockwise});
            platform::VideoReader reader(clip);
            ASSERT_TRUE(reader.next());
            std::vector<std::pair<int, int>> sizes{{reader.width(), reader.height()}};
            for (int width : {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 33, 145})
                for (int height : {1, 2, 3, 9, 16, 90, 257}) sizes.emplace_back(width, height);
            constexpr uint32_t unwritten = 0x5AA5C33C;  // the conversion's alpha is always 255: never this
            for (const auto& [width, height] : sizes) {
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
